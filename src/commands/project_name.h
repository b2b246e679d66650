#pragma once

#include <string>

namespace orvanta {

// The project name for a `push --path` value: the working directory's name
// for ".", else the path's last component as written.
std::string project_name_from_path(const std::string& path);

} // namespace orvanta
