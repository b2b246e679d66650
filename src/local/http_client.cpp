#include "http_client.h"

#include "build_settings.h"
#include "http_status.h"

#include <curl/curl.h>
#include <memory>
#include <new>
#include <string_view>

namespace orvanta {

namespace {

struct Exchange {
  std::string reason;
  std::string body;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  try {
    static_cast<Exchange*>(user)->body.append(data, size * count);
  } catch (const std::bad_alloc&) {
    return 0; // aborts the transfer
  }
  return size * count;
}

// Every header line of every response; a status line starts the next
// response (after a redirect), and its reason phrase is kept.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
      line.remove_suffix(1);
    // "HTTP/1.1 404 Not Found": the phrase follows the second space.
    std::string_view phrase;
    if (size_t first = line.find(' '); first != std::string_view::npos)
      if (size_t second = line.find(' ', first + 1);
          second != std::string_view::npos)
        phrase = line.substr(second + 1);
    try {
      static_cast<Exchange*>(user)->reason.assign(phrase);
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  return size * count;
}

Error http_error(CURLcode code, const char* buffer) {
  return Error::library("Http", buffer[0] ? buffer : curl_easy_strerror(code));
}

} // namespace

Result<void> init_http() {
  if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return Error::library("Http", curl_easy_strerror(code));
  return {};
}

Result<HttpResponse> http_get(const std::string& url) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                           &curl_easy_cleanup);
  if (!curl)
    return Error::library("Http", "could not create a request");

  char error_buffer[CURL_ERROR_SIZE] = {};
  Exchange exchange;
  // Certificate verification stays at libcurl's default: on.
  const bool secure = std::string_view(url).starts_with("https://");
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK)
      code = curl_easy_setopt(curl.get(), option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  // Only http and https, and never from https down to plain http.
#if LIBCURL_VERSION_NUM >= 0x075500
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
#else
  set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  set(CURLOPT_REDIR_PROTOCOLS,
      static_cast<long>(secure ? CURLPROTO_HTTPS
                               : CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  set(CURLOPT_NOSIGNAL, 1L);
  // A service that accepts and then goes quiet must not hold the program up
  // for ever; a slow download that keeps moving still finishes.
  set(CURLOPT_CONNECTTIMEOUT, ORVANTA_HTTP_CONNECT_TIMEOUT);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, ORVANTA_HTTP_STALL_TIMEOUT);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &exchange);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &exchange);
  if (code != CURLE_OK)
    return http_error(code, error_buffer);

  if (code = curl_easy_perform(curl.get()); code != CURLE_OK)
    return http_error(code, error_buffer);

  HttpResponse response;
  if (code = curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE,
                               &response.status);
      code != CURLE_OK)
    return http_error(code, error_buffer);
  // The standard phrase of the code; the server's own only for a code
  // without one (HTTP/2 sends none at all).
  response.reason = status_reason(response.status);
  if (response.reason.empty())
    response.reason = std::move(exchange.reason);
  response.body = std::move(exchange.body);
  return response;
}

} // namespace orvanta
