/*
 * push and rm both fail at once, saying the command is not available yet.
 */
#include "deploy.h"

namespace orvanta {

Result<void> push(const Push&) {
  return Error::message("push is not available yet");
}

Result<void> remove(const Rm&) {
  return Error::message("rm is not available yet");
}

} // namespace orvanta
