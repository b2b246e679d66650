#pragma once

// The project name: where it comes from and which names are refused.

#include "platform/error.h"

#include <string>

namespace orvanta {

// The project name for a `push --path` value: the working directory's name
// for ".", else the path's last component as written.
std::string project_name_from_path(const std::string& path);

// The name becomes a file name here and a directory under /tmp on the
// server: refused when it is empty, ".", ".." or holds a "/".
Result<void> check_project_name(const std::string& name);

} // namespace orvanta
