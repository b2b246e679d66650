#pragma once

// The platform layer: the one error type and the operating system's
// services (files, processes, environment, terminal) that everything else
// goes through.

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

  Kind kind() const { return m_kind; }
  int code() const { return m_code; }

  // The human-readable text: the message, the system's text with its number,
  // or the library's description.
  std::string text() const;
  // The one-line form that main prints after "Error: ".
  std::string debug() const;

private:
  Error(Kind kind, int code, std::string library, std::string text)
      : m_kind(kind), m_code(code), m_library(std::move(library)),
        m_text(std::move(text)) {}

  Kind m_kind;
  int m_code = 0;
  std::string m_library;
  std::string m_text;
};

// `text` as a string literal: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string quote_literal(std::string_view text);

// The category name of an errno value ("NotFound", "PermissionDenied", ...).
const char* os_error_kind(int code);

// Either a value or an Error.
template <typename T> class [[nodiscard]] Result {
public:
  Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_value.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_value); }
  const T& value() const& { return std::get<0>(m_value); }
  T&& value() && { return std::get<0>(std::move(m_value)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(m_value); }
  Error&& error() && { return std::get<1>(std::move(m_value)); }

private:
  std::variant<T, Error> m_value;
};

template <> class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}

  bool ok() const { return !m_error.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const& { return *m_error; }
  Error&& error() && { return std::move(*m_error); }

private:
  std::optional<Error> m_error;
};

// Return early with the error of a failed Result<void>-like expression.
#define TRY(expression)                                                        \
  do {                                                                         \
    auto try_result_ = (expression);                                           \
    if (!try_result_)                                                          \
      return std::move(try_result_).error();                                   \
  } while (false)

// Declare or assign `target` from the value of a Result, or return early with
// its error: TRY_ASSIGN(auto config, load());
#define TRY_ASSIGN(target, expression)                                         \
  TRY_ASSIGN_IMPL(TRY_CONCAT(try_assign_, __LINE__), target, expression)
// `target` may be a declaration, which parentheses would break.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TRY_ASSIGN_IMPL(result, target, expression)                            \
  auto result = (expression);                                                  \
  if (!result)                                                                 \
    return std::move(result).error();                                          \
  target = std::move(result).value()
// NOLINTEND(bugprone-macro-parentheses)
#define TRY_CONCAT(a, b) TRY_CONCAT_IMPL(a, b)
#define TRY_CONCAT_IMPL(a, b) a##b

} // namespace orvanta
