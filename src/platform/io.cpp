/*
 * Wraps read and write so that EINTR is retried; read_all drives read_some and hands each chunk to
 * a sink, which is how read_to_end gathers a whole file and how copies write through write_all.
 */
#include "platform/io.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace orvanta {

Result<size_t> read_some(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    // A read of 0 bytes is returned as is; callers take it as the end.
    if (n >= 0)
      return static_cast<size_t>(n);
    if (errno != EINTR)
      return Error::last_os();
  }
}

Result<void>
read_all(int fd, size_t buffer_size,
         const std::function<Result<void>(std::string_view)>& sink) {
  std::vector<char> buffer(buffer_size);
  for (;;) {
    TRY_ASSIGN(size_t n, read_some(fd, buffer.data(), buffer.size()));
    if (n == 0)
      return {};
    // An error from the sink stops the loop and is returned; no further reads happen.
    TRY(sink(std::string_view(buffer.data(), n)));
  }
}

Result<std::string> read_to_end(int fd) {
  std::string content;
  TRY(read_all(fd, 65536, [&](std::string_view chunk) {
    content += chunk;
    return Result<void>();
  }));
  return content;
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Error::last_os();
    }
    // A write that takes nothing would loop forever.
    if (n == 0)
      return Error::os(EIO);
    // Partial writes are normal on pipes and sockets, so the loop continues with the remainder.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

} // namespace orvanta
