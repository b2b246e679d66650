#pragma once

#include "config/config.h"
#include "platform/error.h"

#include <string>

namespace orvanta {

// Makes /tmp/<project> on the server, packs the project directory and copies
// the archive there as <project>.tar.gz. The local archive is deleted
// whatever the copy's outcome.
Result<void> upload_project_archive(const std::string& project_dir,
                                    const std::string& project_name,
                                    const Config& config);

} // namespace orvanta
