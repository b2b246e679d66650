#pragma once

#include "platform/error.h"

#include <string>
#include <vector>

namespace orvanta {

// The path of the running executable as the system reports it. On Linux a
// file that was replaced since the start is still reported by its path.
Result<std::string> executable_path();

// This process's own command line, the program name first.
Result<std::vector<std::string>> own_arguments();

} // namespace orvanta
