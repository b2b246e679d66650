#pragma once

#include "platform/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvanta {

// Joins independently compressed raw deflate streams into one: every stream
// but the last is rewritten so that the next one can follow it directly.
class DeflateSplicer {
public:
  // Bytes that `open_end` may add to a stream.
  static constexpr size_t k_slack = 5;

  DeflateSplicer();
  ~DeflateSplicer();
  DeflateSplicer(const DeflateSplicer&) = delete;
  DeflateSplicer& operator=(const DeflateSplicer&) = delete;

  // `data` holds one complete raw deflate stream of `size` bytes, with room
  // for `size + k_slack`. Clears the final-block flag of its last block and
  // appends an empty stored block, so that the stream ends on a byte boundary
  // and another raw deflate stream can be appended. Returns the new size.
  // Finds the last block by walking the codes of the blocks before it, which
  // costs a fraction of decoding them: nothing is written out or copied.
  Result<size_t> open_end(uint8_t* data, size_t size);

private:
  struct Tables;
  std::unique_ptr<Tables> m_tables;
};

// The size of `size` bytes written by write_stored_blocks.
size_t stored_blocks_size(size_t size, bool final);

// Writes `size` bytes of `data` to `out` as stored deflate blocks of at most
// 65535 bytes each, beginning on a byte boundary. With `final`, the last of
// them ends the deflate stream (there is one even when `size` is 0);
// otherwise another raw deflate stream can follow directly. Returns the
// bytes written, stored_blocks_size(size, final).
size_t write_stored_blocks(const uint8_t* data, size_t size, bool final,
                           uint8_t* out);

} // namespace orvanta
