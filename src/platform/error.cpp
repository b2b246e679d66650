/*
 * Builds the program's one error type from three sources (its own message, an errno value, a
 * library's text) and renders it two ways. text gives the plain reading; debug gives the one-line
 * structured form, using quote_literal for strings and os_error_kind for the errno category.
 */
#include "platform/error.h"

#include "platform/utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvanta {

Error Error::message(std::string text) {
  return Error(Kind::Message, 0, {}, std::move(text));
}

Error Error::os(int code) {
  return Error(Kind::Os, code, {}, std::strerror(code));
}

Error Error::last_os() {
  // errno is read here, so this must be called right after the failing call, before anything else
  // can change errno.
  return os(errno);
}

Error Error::library(std::string library, std::string description) {
  return Error(Kind::Library, 0, std::move(library), std::move(description));
}

std::string Error::text() const {
  if (m_kind == Kind::Os)
    return m_text + " (os error " + std::to_string(m_code) + ")";
  return m_text;
}

std::string Error::debug() const {
  switch (m_kind) {
  case Kind::Message: return quote_literal(m_text);
  case Kind::Os:
    // Gives, for ENOENT, Os { code: <number>, kind: NotFound, message: "<system text>" }, with the
    // message quoted and escaped.
    return "Os { code: " + std::to_string(m_code) +
           ", kind: " + os_error_kind(m_code) +
           ", message: " + quote_literal(m_text) + " }";
  case Kind::Library: break;
  }
  // A library error reads as its name applied to the quoted text, such as Json("unexpected end").
  return m_library + "(" + quote_literal(m_text) + ")";
}

// Each byte is handled in turn: the six common escapes come first, then control_character_length
// decides whether the remaining bytes start a sequence to escape; everything else is copied
// unchanged, so other multi-byte UTF-8 passes through as it is.
std::string quote_literal(std::string_view text) {
  std::string out = "\"";
  auto escape = [&](unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", value);
    out += buf;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '"': out += "\\\""; continue;
    case '\\': out += "\\\\"; continue;
    case '\n': out += "\\n"; continue;
    case '\r': out += "\\r"; continue;
    case '\t': out += "\\t"; continue;
    case '\0': out += "\\0"; continue;
    default: break;
    }
    switch (control_character_length(text.substr(i))) {
    case 1: escape(c); break;
    case 2: escape(static_cast<unsigned char>(text[++i])); break;
    default: out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

const char* os_error_kind(int code) {
  switch (code) {
  case ENOENT: return "NotFound";
  case EPERM:
  case EACCES: return "PermissionDenied";
  case ECONNREFUSED: return "ConnectionRefused";
  case ECONNRESET: return "ConnectionReset";
  case EHOSTUNREACH: return "HostUnreachable";
  case ENETUNREACH: return "NetworkUnreachable";
  case ECONNABORTED: return "ConnectionAborted";
  case ENOTCONN: return "NotConnected";
  case EADDRINUSE: return "AddrInUse";
  case EADDRNOTAVAIL: return "AddrNotAvailable";
  case ENETDOWN: return "NetworkDown";
  case EPIPE: return "BrokenPipe";
  case EEXIST: return "AlreadyExists";
  case EAGAIN: return "WouldBlock";
  case ENOTDIR: return "NotADirectory";
  case EISDIR: return "IsADirectory";
  case ENOTEMPTY: return "DirectoryNotEmpty";
  case EROFS: return "ReadOnlyFilesystem";
  case ELOOP: return "FilesystemLoop";
  case ESTALE: return "StaleNetworkFileHandle";
  case EINVAL: return "InvalidInput";
  case ETIMEDOUT: return "TimedOut";
  case ENOSPC: return "StorageFull";
  case ESPIPE: return "NotSeekable";
  case EDQUOT: return "FilesystemQuotaExceeded";
  case EFBIG: return "FileTooLarge";
  case EBUSY: return "ResourceBusy";
  case ETXTBSY: return "ExecutableFileBusy";
  case EDEADLK: return "Deadlock";
  case EXDEV: return "CrossesDevices";
  case EMLINK: return "TooManyLinks";
  case ENAMETOOLONG: return "InvalidFilename";
  case E2BIG: return "ArgumentListTooLong";
  case EINTR: return "Interrupted";
  case ENOSYS: return "Unsupported";
  case ENOMEM: return "OutOfMemory";
  // Any errno not listed, including 0, falls here.
  default: return "Uncategorized";
  }
}

} // namespace orvanta
