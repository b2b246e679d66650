#pragma once

#include "platform/error.h"

#include <string>

namespace orvanta {

// Sets up the HTTP library; once per process, before any request.
Result<void> init_http();

struct HttpResponse {
  long status = 0;
  std::string reason; // the reason phrase of the status line
  std::string body;
};

// One plain GET. Certificates are always verified over HTTPS; redirects are
// followed, but never from https down to plain http. A request that gets no
// response fails with the transport's own description.
Result<HttpResponse> http_get(const std::string& url);

} // namespace orvanta
