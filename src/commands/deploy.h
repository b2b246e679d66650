#pragma once

// The commands `push` and `rm`, from the configuration to the server tool.

#include "cli/command_line.h"
#include "platform/error.h"

namespace orvanta {

// `orvanta push`: pack, upload, provision and run the server tool's deploy.
Result<void> push(const Push& options);

// `orvanta rm`: run the server tool's removal for a project and its domain.
Result<void> remove(const Rm& options);

} // namespace orvanta
