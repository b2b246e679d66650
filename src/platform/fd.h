#pragma once

#include "platform/error.h"

namespace orvanta {

// Owns a file descriptor and closes it when it goes out of scope, unless it
// was closed or released before. -1 owns nothing.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // Gives up ownership without closing.
  int release();
  // Closes now; a failure of close(2) is reported, as it may be the first
  // sign that written data did not reach the file.
  Result<void> close();

private:
  int m_fd = -1;
};

// open(2), tried again when interrupted.
Result<Fd> open_fd(const char* path, int flags, unsigned mode = 0);

} // namespace orvanta
