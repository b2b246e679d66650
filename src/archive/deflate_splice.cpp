#include "archive/deflate_splice.h"

#include <cerrno>
#include <cstring>
#include <zlib.h>

namespace orvanta {

struct DeflateSplicer::State {
  z_stream stream{};
  bool ready = false;
  // Inflated bytes are only counted, never kept.
  uint8_t scratch[64 * 1024];
};

DeflateSplicer::DeflateSplicer() : m_state(std::make_unique<State>()) {
  m_state->ready = inflateInit2(&m_state->stream, -MAX_WBITS) == Z_OK;
}

DeflateSplicer::~DeflateSplicer() {
  if (m_state->ready)
    inflateEnd(&m_state->stream);
}

Result<size_t> DeflateSplicer::open_end(uint8_t* data, size_t size) {
  z_stream& z = m_state->stream;
  if (!m_state->ready || inflateReset(&z) != Z_OK)
    return Error::os(ENOMEM);
  if (size > UINT32_MAX)
    return Error::os(EFBIG);
  z.next_in = data;
  z.avail_in = static_cast<uInt>(size);

  // With Z_BLOCK, inflate stops after each end-of-block code; data_type then
  // holds the unused bits of the last byte taken (bits 0-2), whether the block
  // just ended was the final one (64) and that it stopped at a boundary (128).
  uint64_t last_header = 0; // bit offset of the final block's header
  uint64_t end = 0;         // bit offset just past the final block
  bool seen_end = false;
  while (true) {
    z.next_out = m_state->scratch;
    z.avail_out = sizeof m_state->scratch;
    int rc = inflate(&z, Z_BLOCK);
    if (rc == Z_STREAM_END)
      break;
    if (rc != Z_OK)
      return Error::message("compressed block is not a complete deflate "
                            "stream");
    if (z.data_type & 128) {
      uint64_t at = (size - z.avail_in) * uint64_t{8} - (z.data_type & 7);
      if (z.data_type & 64) {
        end = at;
        seen_end = true;
      } else {
        last_header = at;
      }
    }
  }
  if (!seen_end || z.avail_in != 0)
    return Error::message("compressed block is not a complete deflate "
                          "stream");

  data[last_header / 8] &= static_cast<uint8_t>(~(1u << (last_header % 8)));

  // The empty stored block: three zero header bits (not final, stored), zero
  // bits up to the byte boundary, then LEN 0 and NLEN 0xffff.
  if (end % 8 != 0)
    data[end / 8] &= static_cast<uint8_t>((1u << (end % 8)) - 1);
  size_t padded = static_cast<size_t>((end + 3 + 7) / 8);
  for (size_t i = static_cast<size_t>((end + 7) / 8); i < padded; ++i)
    data[i] = 0;
  static const uint8_t lengths[4] = {0x00, 0x00, 0xff, 0xff};
  std::memcpy(data + padded, lengths, sizeof lengths);
  return padded + sizeof lengths;
}

} // namespace orvanta
