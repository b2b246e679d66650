/*
 * POSIX file helpers built on raw descriptors. read_some and write_all retry reads and writes
 * interrupted by EINTR; read_all feeds read_some's chunks to a sink, and read_file collects them.
 * replace_file chains create_temp_beside, write_all, fsync, rename and sync_dir so the target is
 * swapped whole. create_dirs climbs through parent_dir to create missing ancestors first.
 */
#include "fs.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanta {

// A write may take fewer bytes than asked, so the loop advances by n until everything is written.
Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Error::last_os();
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> read_some(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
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
    auto n = read_some(fd, buffer.data(), buffer.size());
    if (!n)
      return std::move(n).error();
    // A read of 0 bytes marks the end of the file.
    if (*n == 0)
      return {};
    TRY(sink(std::string_view(buffer.data(), *n)));
  }
}

Result<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Error::last_os();
  std::string content;
  auto read = read_all(fd, 65536, [&](std::string_view chunk) {
    content += chunk;
    return Result<void>();
  });
  ::close(fd);
  // The descriptor is closed before the result is checked, so both paths release it.
  if (!read)
    return std::move(read).error();
  return content;
}

Result<void> create_dirs(const std::string& path, unsigned mode) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory counts as existing; any other existing
  // file gives EEXIST.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return {};
    return Error::os(EEXIST);
  }
  std::string parent = parent_dir(path);
  // Example: "a/b/c" recurses to "a/b", then "a", whose parent "." stops the climb; parents get
  // the default mode, not `mode`.
  if (parent != path && parent != "." && parent != "/")
    TRY(create_dirs(parent));
  // EEXIST is tolerated because the directory may appear between the stat and the mkdir.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    return Error::last_os();
  return {};
}

Result<void> replace_file(const std::string& path, std::string_view content,
                          int (*rename_file)(const char*, const char*)) {
  if (!rename_file)
    rename_file = &std::rename;

  struct stat existing;
  bool exists = ::stat(path.c_str(), &existing) == 0;

  auto created = create_temp_beside(path, 0666);
  if (!created)
    return std::move(created).error();
  int fd = created->fd;
  const std::string& temp = created->path;

  // Closes the descriptor only while it is still open, and unlinks the temporary file so that a
  // failure leaves none behind.
  auto fail = [&](Error error) -> Result<void> {
    if (fd >= 0)
      ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  // The mask keeps the permission bits, setuid, setgid and sticky included, so an existing file
  // keeps them after the rename.
  if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0)
    return fail(Error::last_os());
  if (auto written = write_all(fd, content); !written)
    return fail(std::move(written).error());
  // The contents are synced before the rename, so the new name never points to unwritten data.
  if (::fsync(fd) != 0)
    return fail(Error::last_os());
  int closed = ::close(fd);
  // Marking the descriptor closed stops fail from closing it a second time.
  fd = -1;
  if (closed != 0)
    return fail(Error::last_os());
  if (rename_file(temp.c_str(), path.c_str()) != 0)
    return fail(Error::last_os());

  sync_dir(parent_dir(path));
  return {};
}

Result<TempFile> create_temp_beside(const std::string& path, unsigned mode) {
  for (int attempt = 0;; ++attempt) {
    // Example: "cfg.json" in process 4321 first tries "cfg.json.tmp.4321.0".
    std::string temp = path + ".tmp." + std::to_string(::getpid()) + "." +
                       std::to_string(attempt);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    if (fd >= 0)
      return TempFile{fd, std::move(temp)};
    // O_EXCL makes an existing name fail with EEXIST, which alone is retried; after attempt 101
    // the loop gives up.
    if (errno != EEXIST || attempt > 100)
      return Error::last_os();
  }
}

void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Examples: "a/b" gives "a", "/a" gives "/", "a" gives "." and "a/b/" gives "a/b".
std::string parent_dir(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

} // namespace orvanta
