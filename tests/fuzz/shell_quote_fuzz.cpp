// shell_quote on any bytes but NUL (which no argument can hold): a POSIX
// shell splits the quoted value into exactly one word, the value itself, also
// between other words of a command line. The splitter below follows the
// shell's token recognition and quote removal, and refuses anything that the
// shell would expand, glob or read as an operator.

#include "fuzz_check.h"
#include "remote/ssh.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The words of `line` after quote removal, or nothing when the line holds
// an unfinished quote, an expansion, a pattern, an operator or a comment.
std::optional<std::vector<std::string>> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '\'') {
      size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos)
        return std::nullopt;
      word.append(line.substr(i + 1, end - i - 1));
      in_word = true;
      i = end + 1;
    } else if (c == '"') {
      in_word = true;
      for (++i;; ++i) {
        if (i >= line.size())
          return std::nullopt;
        char d = line[i];
        if (d == '"')
          break;
        if (d == '$' || d == '`')
          return std::nullopt;
        // Inside double quotes a backslash escapes only these.
        if (d == '\\' && i + 1 < line.size() &&
            std::strchr("$`\"\\\n", line[i + 1])) {
          if (line[++i] != '\n')
            word += line[i];
          continue;
        }
        word += d;
      }
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= line.size())
        return std::nullopt;
      if (line[i + 1] != '\n') { // a backslash and a newline join lines
        word += line[i + 1];
        in_word = true;
      }
      i += 2;
    } else if (is_blank(c)) {
      if (in_word)
        words.push_back(std::exchange(word, {}));
      in_word = false;
      ++i;
    } else {
      if (std::strchr("|&;<>()$`*?[", c) ||
          (!in_word && (c == '#' || c == '~')))
        return std::nullopt;
      word += c;
      in_word = true;
      ++i;
    }
  }
  if (in_word)
    words.push_back(word);
  return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string value(orvanta::fuzzing::as_text(data, size));
  value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());

  std::string quoted = orvanta::shell_quote(value);
  auto alone = split_words(quoted);
  FUZZ_CHECK(alone && *alone == std::vector<std::string>{value});
  auto among = split_words("tool " + quoted + " " + quoted + "\tend");
  FUZZ_CHECK(among &&
             *among == (std::vector<std::string>{"tool", value, value, "end"}));
  return 0;
}
