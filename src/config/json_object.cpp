/*
 * Reads a flat JSON object through nlohmann's SAX interface, keeping only the declared keys and
 * checking each value's type as the parser reports it. CountingIterator feeds the text to the
 * parser one byte at a time and moves a shared Position forward, so whenever Reader rejects
 * something, or the parser reports a syntax error, the current line and column can be stored with
 * the message. Reader tracks nesting depth: depth 1 holds the top object's own keys, and anything
 * deeper belongs to the value of an undeclared key and is skipped. Only the first error is kept,
 * and read_json_object returns it as a "Json" library error ending in "at line L column C".
 */
#include "config/json_object.h"

#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

namespace orvanta {

namespace {

// Where the parser is: a character iterator that counts lines and columns as
// the parser reads.
struct Position {
  // Lines count from 1; column is the number of bytes consumed on the current line and goes back
  // to 0 after each newline.
  size_t line = 1;
  size_t column = 0;
};

// All copies share one Position through the pointer, so each step of the parser is counted once,
// whichever copy takes it. Equality compares only the character pointer, which is enough for the
// parser to detect the end of the text.
class CountingIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, Position* position)
      : m_at(at), m_position(position) {}

  reference operator*() const { return *m_at; }
  CountingIterator& operator++() {
    if (*m_at == '\n') {
      ++m_position->line;
      m_position->column = 0;
    } else {
      ++m_position->column;
    }
    ++m_at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const {
    return m_at == other.m_at;
  }
  bool operator!=(const CountingIterator& other) const {
    return m_at != other.m_at;
  }

private:
  const char* m_at = nullptr;
  Position* m_position = nullptr;
};

class Reader : public nlohmann::json_sax<nlohmann::json> {
public:
  Reader(std::span<const JsonKey> keys, std::string_view type_name,
         const Position& position)
      : m_keys(keys), m_type_name(type_name), m_position(position),
        m_values(keys.size()), m_seen(keys.size(), false) {}

  bool null() override { return scalar("null", Kind::Null); }
  bool boolean(bool value) override {
    return scalar(value ? "boolean `true`" : "boolean `false`", Kind::Other);
  }
  // nlohmann delivers only negative integers here, so for a Port key this is an "invalid value ...
  // expected u16" error rather than a type error.
  bool number_integer(number_integer_t value) override {
    return scalar("integer `" + std::to_string(value) + "`", Kind::Negative);
  }
  bool number_unsigned(number_unsigned_t value) override {
    // A non-negative integer is stored only for a declared Port key of the top object; 8080 is
    // kept, and 70000 fails with "invalid value: integer `70000`, expected u16".
    if (m_depth == 1 && m_current &&
        m_keys[*m_current].type == JsonField::Port) {
      if (value > 65535)
        return fail("invalid value: integer `" + std::to_string(value) +
                    "`, expected u16");
      m_values[*m_current].port = static_cast<uint16_t>(value);
      return after_value();
    }
    return scalar("integer `" + std::to_string(value) + "`", Kind::Other);
  }
  bool number_float(number_float_t value, const string_t&) override {
    char buffer[64];
    // %g gives the short form, so 1.5 becomes "floating point `1.5`"; for any declared key this is
    // a type error.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return scalar(std::string("floating point `") + buffer + "`", Kind::Other);
  }
  bool string(string_t& value) override {
    if (m_depth == 1 && m_current &&
        m_keys[*m_current].type != JsonField::Port) {
      // The values end up in C strings (paths, arguments), which a NUL
      // would cut short.
      if (value.find('\0') != std::string::npos)
        return fail("invalid value: string " + json_string(value) +
                    ", expected a string without U+0000");
      m_values[*m_current].text = std::move(value);
      return after_value();
    }
    return scalar("string \"" + value + "\"", Kind::Other);
  }
  bool binary(binary_t&) override { return scalar("bytes", Kind::Other); }

  // The first object opened is the configuration itself. An object as the value of a declared key
  // is a type error; under an undeclared key it only raises the depth, so its contents are
  // skipped.
  bool start_object(std::size_t) override {
    if (m_depth == 0) {
      m_depth = 1;
      return true;
    }
    if (m_depth == 1 && m_current)
      return fail(wrong_type("map"));
    ++m_depth;
    return true;
  }
  bool end_object() override {
    --m_depth;
    if (m_depth == 0) {
      // Required keys are checked only when the top object closes; key() sets m_seen, so a key
      // that was present counts here even though its value was checked separately.
      for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].type == JsonField::RequiredString && !m_seen[i])
          return fail("missing field `" + std::string(m_keys[i].name) + "`");
      m_done = true;
      return true;
    }
    // An object under an undeclared key has just closed, which ends that key's value.
    if (m_depth == 1)
      return after_value();
    return true;
  }
  bool start_array(std::size_t) override {
    if (m_depth == 0)
      return fail("invalid type: sequence, expected struct " +
                  std::string(m_type_name));
    if (m_depth == 1 && m_current)
      return fail(wrong_type("sequence"));
    ++m_depth;
    return true;
  }
  bool end_array() override {
    --m_depth;
    if (m_depth == 1)
      return after_value();
    return true;
  }

  bool key(string_t& name) override {
    if (m_depth != 1)
      return true;
    // m_top_keys holds every top-level name, declared or not, so any key given twice fails.
    if (!m_top_keys.insert(name).second)
      return fail("duplicate field `" + name + "`");
    // An undeclared name leaves m_current empty, and its value is then skipped.
    m_current.reset();
    for (size_t i = 0; i < m_keys.size(); ++i) {
      if (m_keys[i].name == name) {
        m_current = i;
        m_seen[i] = true;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (!m_error) {
      // The parser's text starts with its own code and position; keep what
      // follows, the position is added below.
      std::string text = ex.what();
      // Keeps what follows the first ": ", and records the position from the iterator instead.
      if (auto at = text.find(": "); at != std::string::npos)
        text = text.substr(at + 2);
      m_error = text;
      m_error_position = m_position;
    }
    return false;
  }

  const std::optional<std::string>& error() const { return m_error; }
  const Position& error_position() const { return m_error_position; }
  bool done() const { return m_done; }
  std::vector<JsonValue>& values() { return m_values; }

private:
  enum class Kind { Null, Negative, Other };

  std::string wrong_type(std::string_view found) const {
    const JsonKey& key = m_keys[*m_current];
    return "invalid type: " + std::string(found) + ", expected " +
           (key.type == JsonField::Port ? "u16" : "a string");
  }

  bool scalar(const std::string& found, Kind kind) {
    if (m_depth == 0)
      return fail("invalid type: " + found + ", expected struct " +
                  std::string(m_type_name));
    // Scalars inside skipped nested values are ignored, and a top-level scalar under an undeclared
    // key simply ends that key.
    if (m_depth > 1 || !m_current)
      return m_depth > 1 || after_value();
    const JsonKey& key = m_keys[*m_current];
    // Null is accepted for String and Port keys and leaves the value empty; for a RequiredString
    // it gives "invalid type: null, expected a string".
    if (kind == Kind::Null && key.type != JsonField::RequiredString)
      return after_value();
    if (kind == Kind::Negative && key.type == JsonField::Port)
      return fail("invalid value: " + found + ", expected u16");
    return fail(wrong_type(found == "null" ? "null" : found));
  }

  bool after_value() {
    m_current.reset();
    return true;
  }

  // Only the first error and its position are kept; returning false makes the parser stop.
  bool fail(std::string text) {
    if (!m_error) {
      m_error = std::move(text);
      m_error_position = m_position;
    }
    return false;
  }

  std::span<const JsonKey> m_keys;
  std::string_view m_type_name;
  const Position& m_position;
  std::vector<JsonValue> m_values;
  std::vector<bool> m_seen;
  std::set<std::string> m_top_keys;
  // The index of the declared key whose value comes next, or empty between keys and for undeclared
  // keys.
  std::optional<size_t> m_current;
  int m_depth = 0;
  bool m_done = false;
  std::optional<std::string> m_error;
  Position m_error_position;
};

} // namespace

Result<std::vector<JsonValue>> read_json_object(std::string_view text,
                                                std::span<const JsonKey> keys,
                                                std::string_view type_name) {
  Position position;
  Reader reader(keys, type_name, position);
  CountingIterator first(text.data(), &position);
  CountingIterator last(text.data() + text.size(), &position);
  bool ok = false;
  try {
    // Exceptions the parser throws, rather than reports through parse_error, become a Json error
    // without a position.
    ok = nlohmann::json::sax_parse(first, last, &reader);
  } catch (const nlohmann::json::exception& ex) {
    return Error::library("Json", ex.what());
  }
  // When parsing failed but no message was stored, "invalid JSON" is reported at the position
  // where the iterator stopped.
  if (!ok || !reader.done()) {
    std::string message = reader.error().value_or("invalid JSON");
    Position at = reader.error() ? reader.error_position() : position;
    return Error::library("Json", message + " at line " +
                                      std::to_string(at.line) + " column " +
                                      std::to_string(at.column));
  }
  return std::move(reader.values());
}

std::string json_string(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  out += '"';
  return out;
}

} // namespace orvanta
