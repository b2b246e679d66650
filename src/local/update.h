#pragma once

#include "shared/error.h"

namespace orvanta {

// Asks the release service for the latest version and offers the update. When
// the user accepts and the replacement succeeds, the new executable takes over
// this process and runs the same command again.
Result<void> check_and_update();

// Downloads the current executable and puts it in place of this one.
Result<void> update_binary();

} // namespace orvanta
