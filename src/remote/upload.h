#pragma once

#include "config/config.h"
#include "platform/error.h"
#include "platform/private_temp_file.h"

#include <memory>
#include <string>

namespace orvanta {

// Makes /tmp/<project> on the server, the directory that the archive goes
// to. Its exit status is not examined: a failed mkdir shows up as a failed
// copy.
Result<void> make_upload_dir(const std::string& project_name,
                             const Config& config);

// Copies the local archive there as <project>.tar.gz and then deletes it,
// whatever the copy's outcome.
Result<void> upload_project_archive(std::unique_ptr<PrivateTempFile> archive,
                                    const std::string& project_name,
                                    const Config& config);

} // namespace orvanta
