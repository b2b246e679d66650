#include "self_update/http_client.h"

#include "build_settings.h"
#include "self_update/http_status.h"

#include <charconv>
#include <curl/curl.h>
#include <memory>
#include <new>
#include <string_view>

namespace orvanta {

namespace {

struct Exchange {
  std::string reason;
  std::string body;
  // Status lines of final and redirect responses; interim (1xx) ones are
  // left out.
  long responses = 0;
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
    while (line.ends_with('\r') || line.ends_with('\n'))
      line.remove_suffix(1);
    // "HTTP/1.1 404 Not Found": the code follows the first space, the
    // phrase the second.
    std::string_view phrase;
    int code = 0;
    if (size_t first = line.find(' '); first != std::string_view::npos) {
      std::from_chars(line.data() + first + 1, line.data() + line.size(), code);
      if (size_t second = line.find(' ', first + 1);
          second != std::string_view::npos)
        phrase = line.substr(second + 1);
    }
    auto* exchange = static_cast<Exchange*>(user);
    if (code >= 200)
      ++exchange->responses;
    try {
      exchange->reason.assign(phrase);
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
  // A body shorter than its announced length, or chunks without their end,
  // fail the transfer.
  set(CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
  set(CURLOPT_HTTP_TRANSFER_DECODING, 1L);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &exchange);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &exchange);
  if (code != CURLE_OK)
    return http_error(code, error_buffer);

  HttpResponse response;
  if (CURLcode failed = curl_easy_perform(curl.get()); failed != CURLE_OK) {
    // A failure after the final response's status line cuts its body short;
    // one before it (or while following a redirect) leaves no response.
    long redirects = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_COUNT, &redirects) !=
            CURLE_OK ||
        exchange.responses <= redirects)
      return http_error(failed, error_buffer);
    response.body_error = http_error(failed, error_buffer);
  }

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
