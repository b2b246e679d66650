/*
 * Each call of configure fails with a "not available yet" message, whatever flag it is given.
 */
#include "configure.h"

namespace orvanta {

Result<void> configure(bool) {
  return Error::message("configure is not available yet");
}

} // namespace orvanta
