#pragma once

#include "platform/error.h"

#include <string>

namespace orvanta {

// Scans the host's SSH keys and appends them to ~/.ssh/known_hosts unless the
// host is named there already. A failed or empty scan is only a warning.
Result<void> add_to_known_hosts(const std::string& host);

} // namespace orvanta
