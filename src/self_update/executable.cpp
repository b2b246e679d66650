#include "self_update/executable.h"

#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __APPLE__
#include <crt_externs.h>
#include <mach-o/dyld.h>
#endif

namespace orvanta {

#ifdef __APPLE__

namespace {

// The path the program was started by, links included.
Result<std::string> reported_path() {
  uint32_t size = PATH_MAX;
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) {
    // `size` now holds the length needed.
    path.assign(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0)
      return Error::os(ENAMETOOLONG);
  }
  path.resize(path.find('\0'));
  return path;
}

} // namespace

Result<std::vector<std::string>> own_arguments() {
  int argc = *_NSGetArgc();
  char** argv = *_NSGetArgv();
  return std::vector<std::string>(argv, argv + argc);
}

#else

namespace {

// The file itself as the kernel names it: links are already resolved.
Result<std::string> reported_path() {
  std::string path(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0)
      return Error::last_os();
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  // Once the file has been renamed over, the link names the old, unlinked
  // file with this suffix; the path itself is still the executable's.
  constexpr std::string_view deleted = " (deleted)";
  struct stat st;
  if (path.ends_with(deleted) && ::lstat(path.c_str(), &st) != 0)
    path.resize(path.size() - deleted.size());
  return path;
}

} // namespace

Result<std::vector<std::string>> own_arguments() {
  TRY_ASSIGN(std::string cmdline, read_file("/proc/self/cmdline"));
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < cmdline.size()) {
    size_t end = cmdline.find('\0', start);
    if (end == std::string::npos)
      end = cmdline.size();
    arguments.push_back(cmdline.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

#endif

Result<std::string> executable_path() {
  auto path = reported_path();
  if (!path)
    return path;
  // Files made beside the executable belong beside the real file, so that
  // a link to it keeps pointing at whatever is renamed into its place.
  auto resolved = canonical_path(*path);
  // A file that is gone keeps its path: nothing there to back up.
  if (!resolved && resolved.error().code() == ENOENT)
    return path;
  return resolved;
}

} // namespace orvanta
