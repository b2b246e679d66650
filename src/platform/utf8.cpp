/*
 * Validates, repairs, classifies and trims UTF-8 one sequence at a time. lead() gives each first
 * byte its sequence length and the range its second byte must fall in. scan() uses that to measure
 * one well-formed or ill-formed sequence, and the public functions build on it through
 * sequence_length. decode and is_white_space serve trim_unicode.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace orvanta {

namespace {

struct Lead {
  size_t length = 0;                     // 0: not the first byte of a sequence
  unsigned char low = 0x80, high = 0xBF; // range of the second byte
};

// The narrowed ranges rule out overlong forms (0xE0, 0xF0), surrogates (0xED) and code points past
// U+10FFFF (0xF4). Bytes 0x80 to 0xC1 and 0xF5 to 0xFF start no sequence.
Lead lead(unsigned char c) {
  if (c < 0x80)
    return {1};
  if (c >= 0xC2 && c <= 0xDF)
    return {2};
  if (c == 0xE0)
    return {3, 0xA0, 0xBF};
  if (c == 0xED)
    return {3, 0x80, 0x9F}; // no surrogates
  if (c >= 0xE1 && c <= 0xEF)
    return {3};
  if (c == 0xF0)
    return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3)
    return {4};
  if (c == 0xF4)
    return {4, 0x80, 0x8F};
  return {};
}

// How many bytes at the start of `s` belong to one sequence: all of it when
// `complete` is set on return, else the ill-formed prefix (at least 1 byte)
// that is replaced by one U+FFFD.
size_t scan(std::string_view s, bool& complete) {
  // s must not be empty. For example, "\xE2\x82" at the end has an in-range second byte, then runs
  // out at i 2, so it is a 2-byte ill-formed prefix. "\xE0\x80" stops at i 1, because 0x80 is
  // below 0xA0.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  Lead l = lead(byte(0));
  complete = false;
  if (l.length == 0)
    return 1;
  size_t i = 1;
  if (i < l.length && i < s.size() && byte(1) >= l.low && byte(1) <= l.high) {
    ++i;
    while (i < l.length && i < s.size() && (byte(i) & 0xC0) == 0x80)
      ++i;
  }
  complete = i == l.length;
  return i;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t sequence_length(std::string_view s) {
  bool complete;
  size_t n = scan(s, complete);
  return complete ? n : 0;
}

uint32_t decode(std::string_view s, size_t length) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (length == 1)
    return byte(0);
  // The mask keeps the payload bits of the lead byte: 5 bits for length 2, 4 for 3 and 3 for 4.
  // "\xC3\xA9" gives (0x03 << 6) | 0x29 = 0xE9.
  uint32_t cp = byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i)
    cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

// These are the code points with the Unicode White_Space property.
bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = sequence_length(text.substr(i));
    if (n == 0)
      return false;
    i += n;
  }
  return true;
}

Error invalid_utf8() {
  return Error::message("stream did not contain valid UTF-8");
}

Result<std::string> utf8_text(std::string bytes) {
  if (!is_valid_utf8(bytes))
    return invalid_utf8();
  return bytes;
}

size_t control_character_length(std::string_view text) {
  if (text.empty())
    return 0;
  auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x20 || c == 0x7f)
    return 1;
  if (c == 0xC2 && text.size() > 1 &&
      static_cast<unsigned char>(text[1]) >= 0x80 &&
      static_cast<unsigned char>(text[1]) <= 0x9F)
    return 2;
  return 0;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    std::string_view rest = bytes.substr(i);
    if (size_t n = sequence_length(rest)) {
      out.append(rest.substr(0, n));
      i += n;
    } else {
      bool complete;
      out += "\xEF\xBF\xBD";
      // One replacement character stands for the whole ill-formed prefix that scan measures. So
      // "\xE2\x82a" becomes one U+FFFD followed by "a".
      i += scan(rest, complete);
    }
  }
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = sequence_length(text.substr(begin));
    if (n == 0 || !is_white_space(decode(text.substr(begin), n)))
      break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    // This steps back over continuation bytes, never past begin, to where the last sequence should
    // start. The sequence must reach exactly to end, so a stray continuation byte stops the
    // trimming.
    while (start > begin &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    size_t n = sequence_length(text.substr(start, end - start));
    if (n != end - start || !is_white_space(decode(text.substr(start), n)))
      break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

} // namespace orvanta
