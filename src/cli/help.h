#pragma once

// The texts that parsing ends with instead of a command: help pages, the
// version line and usage errors, laid out from the declarations in
// cli_table.h.

#include "cli/command_line.h"
#include "cli/option_table.h"

#include <string>
#include <string_view>

namespace orvanta {

// The help page of `command`, or of the top level when it is null.
std::string help_page(const CommandDecl* command);

// "orvanta 0.6.3" and a line break.
std::string version_line();

// Status 2 and, for standard error, "error: " + `message`, the usage line of
// `command` (of the top level when it is null) and a hint to try --help.
ParseExit usage_error(const CommandDecl* command, std::string_view message);

} // namespace orvanta
