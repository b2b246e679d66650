/*
 * Reads the process environment and the account database to find variables, the home directory and
 * the temporary directory.
 */
#include "platform/environment.h"

#include "platform/utf8.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace orvanta {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one whose bytes are not valid UTF-8 both give nothing.
  if (!value || !is_valid_utf8(value))
    return std::nullopt;
  return std::string(value);
}

Result<std::string> home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home)
    return std::string(home);

  // sysconf returns -1 when the system sets no limit, in which case a 16384-byte buffer is used.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  // getpwuid_r can succeed and still find no entry, leaving `found` null; that case, a failed call
  // and an empty pw_dir all give the same message.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      !found || !found->pw_dir || !*found->pw_dir)
    return Error::message("Could not determine home directory");
  return std::string(found->pw_dir);
}

std::string temp_dir() {
  // An empty TMPDIR would put temporary files in the working directory,
  // which may be the very project being packed.
  if (std::optional<std::string> dir = env_var("TMPDIR"); dir && !dir->empty())
    return *dir;
#ifdef __APPLE__
  char buffer[PATH_MAX];
  // confstr's length counts the terminating null: 0 means no such value, and more than the buffer
  // size means it was cut short, so neither is used.
  size_t length = confstr(_CS_DARWIN_USER_TEMP_DIR, buffer, sizeof buffer);
  if (length > 0 && length <= sizeof buffer)
    return buffer;
#endif
  return "/tmp";
}

} // namespace orvanta
