/*
 * Implements the descriptor owner's move, close and release, plus an open that retries on
 * interruption; release is the single step that hands the number out and leaves -1, which the
 * destructor and close both rely on.
 */
#include "platform/fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvanta {

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then take the -1 that close
  // leaves.
  if (this != &other) {
    (void)close();
    m_fd = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (m_fd >= 0)
    ::close(m_fd);
}

int Fd::release() {
  int fd = m_fd;
  m_fd = -1;
  return fd;
}

Result<void> Fd::close() {
  if (m_fd < 0)
    return {};
  // The descriptor is gone even when close fails: never close it twice.
  if (::close(release()) != 0)
    return Error::last_os();
  return {};
}

Result<Fd> open_fd(const char* path, int flags, unsigned mode) {
  int fd;
  // O_CLOEXEC is always added, so descriptors are not inherited across exec; EINTR repeats the
  // open.
  do
    fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return Error::last_os();
  return Fd(fd);
}

} // namespace orvanta
