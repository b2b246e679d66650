/*
 * Decides by fixed name rules which files and directories stay out of the project archive, and
 * applies those rules to every component of a slash-joined relative path.
 */
#include "archive/exclusion.h"

namespace orvanta {

bool is_excluded_name(std::string_view name) {
  for (std::string_view folder :
       {"node_modules", "target", "dist", ".next", "build"}) {
    if (name == folder)
      return true;
  }
  return name.starts_with(".git") || name.starts_with(".env") ||
         name.ends_with(".log");
}

bool is_excluded_path(std::string_view relative_path) {
  while (true) {
    size_t slash = relative_path.find('/');
    // With no slash left, substr(0, npos) is the whole remainder, so the last component is checked
    // too; "src/build/x.c" stops at "build".
    if (is_excluded_name(relative_path.substr(0, slash)))
      return true;
    if (slash == std::string_view::npos)
      return false;
    relative_path.remove_prefix(slash + 1);
  }
}

} // namespace orvanta
