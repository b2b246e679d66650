/*
 * Writes and copies files so the bytes are on the storage device before success is reported; the
 * local Fd closes on scope exit unless close was called. copy_contents is shared: it sets the
 * target's permission bits from the source, copies through a 64 KiB buffer, fsyncs and closes.
 * copy_into_place routes the copy through a new file beside the target that is renamed over it.
 */
#include "platform/file_copy.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {

namespace {

// Closes the descriptor when it goes out of scope, unless closed before.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  Result<void> close() {
    int fd = fd_;
    fd_ = -1;
    // The member is set to -1 before close, so the destructor never closes the same number again,
    // even when close fails.
    if (::close(fd) != 0)
      return Error::last_os();
    return {};
  }

private:
  int fd_;
};

// Copies the rest of `in` to `out`, gives `out` the mode of `in`, syncs and
// closes `out`.
Result<void> copy_contents(Fd& in, Fd& out) {
  struct stat st;
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  if (::fstat(in.get(), &st) != 0 ||
      ::fchmod(out.get(), st.st_mode & 07777) != 0)
    return Error::last_os();
  TRY(read_all(in.get(), 65536, [&](std::string_view chunk) {
    return write_all(out.get(), chunk);
  }));
  // fsync comes before close so a reported success means the data reached the device.
  if (::fsync(out.get()) != 0)
    return Error::last_os();
  return out.close();
}

// Makes a rename in `directory` durable; a failure here loses nothing.
} // namespace

Result<void> write_file_synced(const std::string& path,
                               std::string_view content) {
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0)
    return Error::last_os();
  TRY(write_all(out.get(), content));
  if (::fsync(out.get()) != 0)
    return Error::last_os();
  return out.close();
}

Result<void> copy_file(const std::string& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    return Error::last_os();
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0)
    return Error::last_os();
  return copy_contents(in, out);
}

Result<void> copy_into_place(const std::string& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    return Error::last_os();

  // The new file starts as 0600; copy_contents then gives it the source's permission bits.
  auto created = create_temp_beside(to, 0600);
  if (!created)
    return std::move(created).error();
  const std::string& temp = created->path;
  Fd out(created->fd);
  auto copied = copy_contents(in, out);
  if (copied)
    copied = rename_synced(temp, to);
  // After any failure, whether copying or renaming, the new file is removed and `to` keeps its old
  // content.
  if (!copied)
    ::unlink(temp.c_str());
  return copied;
}

Result<void> rename_synced(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    return Error::last_os();
  // A failure to sync the directory is ignored; the rename itself has already succeeded.
  sync_dir(parent_dir(to));
  return {};
}

} // namespace orvanta
