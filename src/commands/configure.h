#pragma once

// The command `configure`: server, user and SSH key.

#include "platform/error.h"

namespace orvanta {

// The configure command: the full set-up, or with `ssh` only the key path.
Result<void> configure(bool ssh);

} // namespace orvanta
