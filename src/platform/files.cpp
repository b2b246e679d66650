/*
 * Builds file reading, durable writing and atomic replacement on the Fd owner and the
 * read_all/write_all helpers. replace_atomically is the core: create_temp_beside makes an
 * exclusive new file, the caller's fill writes it, sync_and_close flushes it, and a rename puts it
 * over the target, with sync_dir making the rename durable. replace_file and copy_into_place are
 * that core with a content writer and a copy writer.
 */
#include "platform/files.h"

#include "platform/io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {

namespace {

// Gives `out` the permission bits of `in`, then copies the rest of `in`.
Result<void> copy_contents(int in, int out) {
  struct stat st;
  if (::fstat(in, &st) != 0 || ::fchmod(out, st.st_mode & 07777) != 0)
    return Error::last_os();
  return read_all(
      in, 65536, [&](std::string_view chunk) { return write_all(out, chunk); });
}

Result<void> sync_and_close(Fd& fd) {
  if (::fsync(fd.get()) != 0)
    return Error::last_os();
  return fd.close();
}

} // namespace

Result<std::string> read_file(const std::string& path) {
  TRY_ASSIGN(Fd fd, open_fd(path.c_str(), O_RDONLY));
  return read_to_end(fd.get());
}

Result<void> create_dirs(const std::string& path, unsigned mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return {};
    // An existing path that is not a directory is reported as EEXIST.
    return Error::os(EEXIST);
  }
  std::string parent = parent_dir(path);
  // Recursion stops at ".", "/" or a path that is its own parent; "a/b/c" creates a, then a/b,
  // then a/b/c, with the parents using the default 0777.
  if (parent != path && parent != "." && parent != "/")
    TRY(create_dirs(parent));
  // EEXIST is tolerated because another process may create the directory between the stat and the
  // mkdir.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    return Error::last_os();
  return {};
}

Result<void> replace_atomically(const std::string& path,
                                const std::function<Result<void>(int fd)>& fill,
                                RenameFunction rename_file) {
  if (!rename_file)
    rename_file = &std::rename;
  TRY_ASSIGN(TempFile temp, create_temp_beside(path, 0666));
  // Every failing step returns through this lambda, so a single branch below removes the new file.
  Result<void> replaced = [&]() -> Result<void> {
    TRY(fill(temp.fd.get()));
    TRY(sync_and_close(temp.fd));
    if (rename_file(temp.path.c_str(), path.c_str()) != 0)
      return Error::last_os();
    return {};
  }();
  if (!replaced) {
    ::unlink(temp.path.c_str());
    return replaced;
  }
  sync_dir(parent_dir(path));
  return {};
}

Result<void> replace_file(const std::string& path, std::string_view content,
                          RenameFunction rename_file) {
  struct stat existing;
  // The existing mode is captured before replacing; without it the new file would keep the
  // 0666-before-umask mode of create_temp_beside.
  bool exists = ::stat(path.c_str(), &existing) == 0;
  return replace_atomically(
      path,
      [&](int fd) -> Result<void> {
        if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0)
          return Error::last_os();
        return write_all(fd, content);
      },
      rename_file);
}

Result<void> copy_into_place(const std::string& from, const std::string& to) {
  TRY_ASSIGN(Fd in, open_fd(from.c_str(), O_RDONLY));
  return replace_atomically(
      to, [&](int out) { return copy_contents(in.get(), out); });
}

Result<void> write_file_synced(const std::string& path,
                               std::string_view content) {
  TRY_ASSIGN(Fd out, open_fd(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
  TRY(write_all(out.get(), content));
  return sync_and_close(out);
}

Result<void> copy_file(const std::string& from, const std::string& to) {
  TRY_ASSIGN(Fd in, open_fd(from.c_str(), O_RDONLY));
  TRY_ASSIGN(Fd out, open_fd(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
  TRY(copy_contents(in.get(), out.get()));
  return sync_and_close(out);
}

Result<void> rename_synced(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    return Error::last_os();
  sync_dir(parent_dir(to));
  return {};
}

Result<TempFile> create_temp_beside(const std::string& path, unsigned mode) {
  // Names run "<path>.tmp.<pid>.0", ".1" and so on; O_EXCL turns a clash into EEXIST and the next
  // number. Any other error stops at once, and EEXIST stops after attempt 101, so at most 102
  // names are tried.
  for (int attempt = 0;; ++attempt) {
    std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." +
                       std::to_string(attempt);
    auto fd = open_fd(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd)
      return TempFile{std::move(fd).value(), std::move(temp)};
    if (fd.error().code() != EEXIST || attempt > 100)
      return std::move(fd).error();
  }
}

void sync_dir(const std::string& dir) {
  // Opening or syncing the directory may fail; either way nothing is reported.
  if (auto fd = open_fd(dir.c_str(), O_RDONLY))
    ::fsync(fd->get());
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> canonical_path(const std::string& path) {
  // With a null buffer realpath allocates the result, which unique_ptr frees with std::free.
  std::unique_ptr<char, decltype(&std::free)> resolved(
      ::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved)
    return Error::last_os();
  return std::string(resolved.get());
}

std::string parent_dir(const std::string& path) {
  // For example, "a/b" gives "a", "b" gives ".", "/b" gives "/", and "a/b/" gives "a/b".
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

} // namespace orvanta
