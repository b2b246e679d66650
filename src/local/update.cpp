/*
 * The update check returns success without doing anything, and an explicit update fails as not
 * available yet.
 */
#include "update.h"

namespace orvanta {

Result<void> check_and_update() { return {}; }

Result<void> update_binary() {
  return Error::message("update is not available yet");
}

} // namespace orvanta
