#pragma once

// Self-update: the check before a command and `orvanta update`.

#include "platform/error.h"

#include <string>

namespace orvanta {

// Asks the release service for the latest version and offers the update. When
// the user accepts and the replacement succeeds, the new executable takes over
// this process and runs the same command again.
Result<void> check_and_update();

// Downloads the current executable and, when it arrived whole and begins
// with this platform's executable header, puts it in place of this one (of
// the real file when this one was reached through a symbolic link).
Result<void> update_binary();

// The body of the release service's latest-version answer, whatever its
// status.
Result<std::string> get_latest_version();

} // namespace orvanta
