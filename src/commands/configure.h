#pragma once

#include "platform/error.h"

namespace orvanta {

// The configure command: the full set-up, or with `ssh` only the key path.
Result<void> configure(bool ssh);

} // namespace orvanta
