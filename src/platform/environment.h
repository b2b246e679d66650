#pragma once

#include "platform/error.h"

#include <optional>
#include <string>

namespace orvanta {

// The variable's value, or nothing when it is unset or not valid UTF-8.
std::optional<std::string> env_var(const char* name);

// HOME when set and not empty, else the account database's home directory;
// an error when neither has one.
Result<std::string> home_dir();

// The directory for temporary files: TMPDIR when set and not empty, else the
// per-user temporary directory, else /tmp.
std::string temp_dir();

} // namespace orvanta
