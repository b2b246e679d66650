#pragma once

#include "config/config.h"
#include "platform/error.h"

#include <optional>
#include <string>

namespace orvanta {

// Puts a fresh server tool for the server's processor at /tmp/orvanta-server:
// fetched by the server from the release service, or in development mode
// copied up from a local build.
Result<void> upload_server_binary(const Config& config);

// The local build of the server tool for a target, release before debug.
std::optional<std::string> find_local_server_binary(const std::string& target);

// The target for the text of `uname -m`, nothing when unsupported.
std::optional<std::string> target_for_machine(std::string_view machine);

// The architecture word of the download address, nothing without download.
std::optional<std::string> download_arch(std::string_view target);

// The remote shell command that fetches the server tool: the versioned
// build, else the latest, then makes it executable.
std::string download_command(const std::string& base_url,
                             const std::string& arch,
                             const std::string& version);

} // namespace orvanta
