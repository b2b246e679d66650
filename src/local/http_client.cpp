#include "http_client.h"

namespace orvanta {

Result<void> init_http() { return {}; }

Result<HttpResponse> http_get(const std::string&) {
  return Error::message("HTTP requests are not available yet");
}

} // namespace orvanta
