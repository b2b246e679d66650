#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct libdeflate_compressor;

namespace orvanta {

// Judges from a sample whether deflate would save next to nothing on some
// data: images, fonts, archives and video, which are cheaper to store as they
// are than to compress.
class CompressibilityTrial {
public:
  // Less data than this is not judged; it is compressed.
  static constexpr size_t k_min_size = size_t{16} * 1024;

  CompressibilityTrial();
  ~CompressibilityTrial();
  CompressibilityTrial(const CompressibilityTrial&) = delete;
  CompressibilityTrial& operator=(const CompressibilityTrial&) = delete;

  // Whether deflate would shrink `data` by less than about 0.1 %: slices
  // spread over it carry nearly eight bits of information per byte, so that
  // coding the bytes gains nothing, and a fast compression of them finds no
  // repeats either. False for less than k_min_size bytes, and when the
  // compressor for the trial could not be had.
  bool barely_compresses(const uint8_t* data, size_t size);

private:
  struct FreeCompressor {
    void operator()(libdeflate_compressor* compressor) const;
  };
  std::unique_ptr<libdeflate_compressor, FreeCompressor> m_fast;
  std::unique_ptr<uint8_t[]> m_sample;
  std::unique_ptr<uint8_t[]> m_trial;
};

} // namespace orvanta
