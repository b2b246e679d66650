#include "self_update/executable.h"

#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __APPLE__
#include <crt_externs.h>
#include <mach-o/dyld.h>
#endif

namespace orvanta {

#ifdef __APPLE__

Result<std::string> executable_path() {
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

Result<std::vector<std::string>> own_arguments() {
  int argc = *_NSGetArgc();
  char** argv = *_NSGetArgv();
  return std::vector<std::string>(argv, argv + argc);
}

#else

Result<std::string> executable_path() {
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

Result<std::vector<std::string>> own_arguments() {
  auto cmdline = read_file("/proc/self/cmdline");
  if (!cmdline)
    return std::move(cmdline).error();
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < cmdline->size()) {
    size_t end = cmdline->find('\0', start);
    if (end == std::string::npos)
      end = cmdline->size();
    arguments.push_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

#endif

} // namespace orvanta
