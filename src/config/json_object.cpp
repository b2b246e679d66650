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
  size_t line = 1;
  size_t column = 0;
};

class CountingIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, Position* position)
      : at_(at), position_(position) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    if (*at_ == '\n') {
      ++position_->line;
      position_->column = 0;
    } else {
      ++position_->column;
    }
    ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const {
    return at_ == other.at_;
  }
  bool operator!=(const CountingIterator& other) const {
    return at_ != other.at_;
  }

private:
  const char* at_ = nullptr;
  Position* position_ = nullptr;
};

class Reader : public nlohmann::json_sax<nlohmann::json> {
public:
  Reader(std::span<const JsonKey> keys, std::string_view type_name,
         const Position& position)
      : keys_(keys), type_name_(type_name), position_(position),
        values_(keys.size()), seen_(keys.size(), false) {}

  bool null() override { return scalar("null", Kind::Null); }
  bool boolean(bool value) override {
    return scalar(value ? "boolean `true`" : "boolean `false`", Kind::Other);
  }
  bool number_integer(number_integer_t value) override {
    return scalar("integer `" + std::to_string(value) + "`", Kind::Negative);
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && current_ && keys_[*current_].type == JsonField::Port) {
      if (value > 65535)
        return fail("invalid value: integer `" + std::to_string(value) +
                    "`, expected u16");
      values_[*current_].port = static_cast<uint16_t>(value);
      return after_value();
    }
    return scalar("integer `" + std::to_string(value) + "`", Kind::Other);
  }
  bool number_float(number_float_t value, const string_t&) override {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return scalar(std::string("floating point `") + buffer + "`", Kind::Other);
  }
  bool string(string_t& value) override {
    if (depth_ == 1 && current_ && keys_[*current_].type != JsonField::Port) {
      // The values end up in C strings (paths, arguments), which a NUL
      // would cut short.
      if (value.find('\0') != std::string::npos)
        return fail("invalid value: string " + json_string(value) +
                    ", expected a string without U+0000");
      values_[*current_].text = std::move(value);
      return after_value();
    }
    return scalar("string \"" + value + "\"", Kind::Other);
  }
  bool binary(binary_t&) override { return scalar("bytes", Kind::Other); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (depth_ == 1 && current_)
      return fail(wrong_type("map"));
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 0) {
      for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].type == JsonField::RequiredString && !seen_[i])
          return fail("missing field `" + std::string(keys_[i].name) + "`");
      done_ = true;
      return true;
    }
    if (depth_ == 1)
      return after_value();
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0)
      return fail("invalid type: sequence, expected struct " +
                  std::string(type_name_));
    if (depth_ == 1 && current_)
      return fail(wrong_type("sequence"));
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 1)
      return after_value();
    return true;
  }

  bool key(string_t& name) override {
    if (depth_ != 1)
      return true;
    if (!top_keys_.insert(name).second)
      return fail("duplicate field `" + name + "`");
    current_.reset();
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i].name == name) {
        current_ = i;
        seen_[i] = true;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (!error_) {
      // The parser's text starts with its own code and position; keep what
      // follows, the position is added below.
      std::string text = ex.what();
      if (auto at = text.find(": "); at != std::string::npos)
        text = text.substr(at + 2);
      error_ = text;
      error_position_ = position_;
    }
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }
  const Position& error_position() const { return error_position_; }
  bool done() const { return done_; }
  std::vector<JsonValue>& values() { return values_; }

private:
  enum class Kind { Null, Negative, Other };

  std::string wrong_type(std::string_view found) const {
    const JsonKey& key = keys_[*current_];
    return "invalid type: " + std::string(found) + ", expected " +
           (key.type == JsonField::Port ? "u16" : "a string");
  }

  bool scalar(const std::string& found, Kind kind) {
    if (depth_ == 0)
      return fail("invalid type: " + found + ", expected struct " +
                  std::string(type_name_));
    if (depth_ > 1 || !current_)
      return depth_ > 1 || after_value();
    const JsonKey& key = keys_[*current_];
    if (kind == Kind::Null && key.type != JsonField::RequiredString)
      return after_value();
    if (kind == Kind::Negative && key.type == JsonField::Port)
      return fail("invalid value: " + found + ", expected u16");
    return fail(wrong_type(found == "null" ? "null" : found));
  }

  bool after_value() {
    current_.reset();
    return true;
  }

  bool fail(std::string text) {
    if (!error_) {
      error_ = std::move(text);
      error_position_ = position_;
    }
    return false;
  }

  std::span<const JsonKey> keys_;
  std::string_view type_name_;
  const Position& position_;
  std::vector<JsonValue> values_;
  std::vector<bool> seen_;
  std::set<std::string> top_keys_;
  std::optional<size_t> current_;
  int depth_ = 0;
  bool done_ = false;
  std::optional<std::string> error_;
  Position error_position_;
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
    ok = nlohmann::json::sax_parse(first, last, &reader);
  } catch (const nlohmann::json::exception& ex) {
    return Error::library("Json", ex.what());
  }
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
