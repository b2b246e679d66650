#pragma once

#include "platform/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace orvanta {

// Writes one gzip member (deflate, level 6) to a file descriptor, compressing
// on several threads: the input is cut into blocks, each block is deflated on
// its own and the pieces are spliced into a single deflate stream. At most a
// fixed number of blocks are held at any time, whatever the input size. The
// threads never take SIGINT, SIGTERM or SIGHUP.
class GzipWriter {
public:
  static constexpr size_t k_block_size = 1 << 20;

  // Writes the gzip header, with `file_name` as its only optional field
  // (FNAME), to `fd`, which stays owned by the caller. `threads` 0 means one
  // per processor, up to a limit.
  static Result<std::unique_ptr<GzipWriter>>
  open(int fd, std::string_view file_name, unsigned threads = 0,
       size_t block_size = k_block_size);

  // Stops the compressing threads; the member is left unfinished unless
  // `finish` was called.
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  Result<void> write(const void* data, size_t size);
  // Like write, for data that may not compress, such as a file's contents:
  // stretches of it that a trial on a sample shows to barely shrink go out as
  // stored blocks, which costs next to no time.
  Result<void> write_content(const void* data, size_t size);
  // The free part of the block being filled, never empty. Bytes put there
  // and then passed to write or write_content from where they lie are taken
  // without a copy.
  Result<std::span<uint8_t>> room();
  // Writes the rest of the data and the trailer. After an error, every later
  // call returns that error.
  Result<void> finish();

private:
  struct Shared;
  explicit GzipWriter(int fd, size_t block_size);
  Result<void> put(const void* data, size_t size, bool content);
  Result<void> submit(bool final);
  // Writes the compressed blocks in order: every block below `must_reach`,
  // waiting for it if needed, then those that happen to be ready.
  Result<void> write_out(uint64_t must_reach);
  Error fail(Error error);

  int m_fd;
  size_t m_block_size;
  std::unique_ptr<Shared> m_shared;
  uint64_t m_filling = 0;  // sequence number of the block being filled
  uint64_t m_next_out = 0; // the next block to write to the file
  uint32_t m_crc = 0;
  uint32_t m_size = 0; // input size modulo 2^32
  bool m_finished = false;
  std::optional<Error> m_error;
};

} // namespace orvanta
