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
  // Decodes the whole stream to find its last block.
  Result<size_t> open_end(uint8_t* data, size_t size);

private:
  struct State;
  std::unique_ptr<State> m_state;
};

} // namespace orvanta
