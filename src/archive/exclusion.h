#pragma once

#include <string_view>

namespace orvanta {

// Whether a file or directory named `name` (one path component, any bytes)
// stays out of the project archive; a directory that does is not entered.
// Dependency and build-output folders by exact name, version-control and
// environment files by prefix, logs by suffix; case-sensitive.
bool is_excluded_name(std::string_view name);

// Whether a path relative to the project directory, components joined by "/",
// stays out of the archive: some component of it is excluded.
bool is_excluded_path(std::string_view relative_path);

} // namespace orvanta
