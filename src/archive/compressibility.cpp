#include "archive/compressibility.h"

#include <cmath>
#include <cstring>
#include <libdeflate.h>
#include <new>

namespace orvanta {

namespace {

constexpr size_t k_slices = 4;
constexpr size_t k_slice_size = 4096;
constexpr size_t k_sample_size = k_slices * k_slice_size;
// Bits of information per byte at or above which coding the bytes would save
// under 0.07 %. Random data measures 8 ± 0.001 on a sample of this size.
constexpr double k_min_entropy = 7.995;
// The same for one slice, which already tells text and the like apart: far
// below what random data of that size measures (8 ± 0.004).
constexpr double k_min_slice_entropy = 7.95;

// The bits per byte of the sample's byte frequencies, corrected for the
// shortfall that estimating them from a sample brings (Miller-Madow).
double entropy(const uint8_t* data, size_t size) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; ++i)
    ++counts[data[i]];
  double bits = 0;
  int seen = 0;
  for (uint32_t count : counts) {
    if (count == 0)
      continue;
    double p = static_cast<double>(count) / static_cast<double>(size);
    bits -= p * std::log2(p);
    ++seen;
  }
  return bits + (seen - 1) / (2 * static_cast<double>(size) * std::log(2.0));
}

} // namespace

void CompressibilityTrial::FreeCompressor::operator()(
    libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

CompressibilityTrial::CompressibilityTrial()
    : m_fast(libdeflate_alloc_compressor(1)),
      m_sample(new (std::nothrow) uint8_t[k_sample_size]),
      m_trial(new (std::nothrow) uint8_t[k_sample_size]) {}

CompressibilityTrial::~CompressibilityTrial() = default;

bool CompressibilityTrial::barely_compresses(const uint8_t* data, size_t size) {
  if (size < k_min_size || !m_fast || !m_sample || !m_trial)
    return false;
  if (entropy(data, k_slice_size) < k_min_slice_entropy)
    return false;
  for (size_t i = 0; i < k_slices; ++i) {
    size_t at = (size - k_slice_size) * i / (k_slices - 1);
    std::memcpy(m_sample.get() + i * k_slice_size, data + at, k_slice_size);
  }
  if (entropy(m_sample.get(), k_sample_size) < k_min_entropy)
    return false;
  // Room for no more than the sample itself: 0 when it does not shrink.
  return libdeflate_deflate_compress(m_fast.get(), m_sample.get(),
                                     k_sample_size, m_trial.get(),
                                     k_sample_size) == 0;
}

} // namespace orvanta
