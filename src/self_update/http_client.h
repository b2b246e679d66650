#pragma once

#include "platform/error.h"

#include <optional>
#include <string>

namespace orvanta {

// Sets up the HTTP library; once per process, before any request.
Result<void> init_http();

struct HttpResponse {
  long status = 0;
  std::string reason; // the reason phrase of the status line
  std::string body;
  // Set when the body ended short of what the response announced (its
  // length, its last chunk), stalled or could not be read: the transport's
  // own description. `body` then holds what did arrive.
  std::optional<Error> body_error;
};

// One plain GET. Certificates are always verified over HTTPS; redirects are
// followed, but never from https down to plain http. Connecting may take
// ORVANTA_HTTP_CONNECT_TIMEOUT seconds, and the request is given up once it
// has received fewer than 1 byte per second for ORVANTA_HTTP_STALL_TIMEOUT
// seconds. A request that gets no response fails with the transport's own
// description.
Result<HttpResponse> http_get(const std::string& url);

} // namespace orvanta
