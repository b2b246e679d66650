#pragma once

#include "platform/error.h"

#include <string>
#include <vector>

namespace orvanta {

// The path of the running executable with its symbolic links resolved. A
// file that was replaced since the start is still reported by its path; one
// that is gone, by the path the system reports.
Result<std::string> executable_path();

// This process's own command line, the program name first.
Result<std::vector<std::string>> own_arguments();

} // namespace orvanta
