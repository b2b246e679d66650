#include "commands/project_name.h"

#include "platform/utf8.h"

#include <climits>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace orvanta {

namespace {

// The last normal component of `path`: "." components and trailing slashes
// do not count; nothing for the root or a path ending in "..".
std::optional<std::string> last_component(std::string_view path) {
  while (!path.empty()) {
    while (path.ends_with('/'))
      path.remove_suffix(1);
    auto slash = path.find_last_of('/');
    std::string_view last =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      path.remove_suffix(last.size());
      continue;
    }
    if (last.empty() || last == "..")
      return std::nullopt;
    return std::string(last);
  }
  return std::nullopt;
}

} // namespace

std::string project_name_from_path(const std::string& path) {
  if (path == ".") {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
      return "current-project";
    auto name = last_component(cwd);
    if (!name || !is_valid_utf8(*name))
      return "current-project";
    return *name;
  }
  auto name = last_component(path);
  if (!name || !is_valid_utf8(*name))
    return "unknown-project";
  return *name;
}

Result<void> check_project_name(const std::string& name) {
  // The empty name would make the remote directory /tmp itself.
  if (name.empty() || name.find('/') != std::string::npos || name == "." ||
      name == "..")
    return Error::message(
        "Invalid project name \"" + name +
        "\": it must not contain \"/\" or be \".\" or \"..\"");
  return {};
}

} // namespace orvanta
