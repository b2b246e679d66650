#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvanta {

// The one error type of the program. It carries either a message of our own,
// an operating-system error number, or a library's own description of what
// went wrong (the JSON reader, the HTTP client). Errors travel up unchanged to
// main, which prints "Error: " + debug().
class Error {
public:
  enum class Kind { Message, Os, Library };

  static Error message(std::string text);
  // An operating-system error; `code` is an errno value.
  static Error os(int code);
  // The current errno as an operating-system error.
  static Error last_os();
  // `library` names the source ("Json", "Http"), `description` is its text.
  static Error library(std::string library, std::string description);

  Kind kind() const { return kind_; }
  int code() const { return code_; }

  // The human-readable text: the message, the system's text with its number,
  // or the library's description.
  std::string text() const;
  // The one-line form that main prints after "Error: ".
  std::string debug() const;

private:
  Error(Kind kind, int code, std::string library, std::string text)
      : kind_(kind), code_(code), library_(std::move(library)),
        text_(std::move(text)) {}

  Kind kind_;
  int code_ = 0;
  std::string library_;
  std::string text_;
};

// `text` as a string literal: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string quote_literal(std::string_view text);

// The category name of an errno value ("NotFound", "PermissionDenied", ...).
const char* os_error_kind(int code);

// Either a value or an Error.
template <typename T> class [[nodiscard]] Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

private:
  std::variant<T, Error> v_;
};

template <> class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

private:
  std::optional<Error> error_;
};

// Return early with the error of a failed Result<void>-like expression.
#define TRY(expression)                                                        \
  do {                                                                         \
    auto try_result_ = (expression);                                           \
    if (!try_result_)                                                          \
      return std::move(try_result_).error();                                   \
  } while (false)

} // namespace orvanta
