#include "cli/grammar.h"

#include "cli/help.h"

#include <deque>
#include <optional>

namespace orvanta {

namespace {

struct Word {
  std::string text;
  // False for the parts of "--name=value" and for the "-x" left of "-hx".
  bool whole_argument;
};

enum class Kind { Mark, Terminator, LongOption, ShortOption, Plain };

// Characters that cannot begin an option's name: "---x" and "-!" are plain
// words.
bool starts_a_name(char c) {
  return c != '-' && c != '!' && c != ' ' && c != '\n';
}

Kind classify(std::string_view word, bool in_subcommand) {
  if (word == "--")
    return Kind::Mark;
  if (word.size() > 2 && word.starts_with("--") && starts_a_name(word[2]))
    return Kind::LongOption;
  // No short option is a digit, so "-1" is a plain word.
  if (word.size() > 1 && word[0] == '-' && starts_a_name(word[1]) &&
      !(word[1] >= '0' && word[1] <= '9'))
    return Kind::ShortOption;
  if (word == "++" && in_subcommand)
    return Kind::Terminator;
  return Kind::Plain;
}

// "--port" and "-x" look like options; "-" and "" do not.
bool looks_like_option(std::string_view word) {
  return word.size() > 1 && word[0] == '-';
}

std::deque<Word> split_words(std::span<const std::string> args) {
  std::deque<Word> words;
  for (const std::string& arg : args) {
    size_t equals = arg.find('=');
    if (arg.starts_with("--") && equals != std::string::npos && equals > 2) {
      words.push_back({arg.substr(0, equals), false});
      words.push_back({arg.substr(equals + 1), false});
    } else {
      words.push_back({arg, true});
    }
  }
  return words;
}

class Reader {
public:
  explicit Reader(std::span<const std::string> args)
      : m_words(split_words(args)) {}

  std::variant<GivenArguments, ParseExit> read() {
    while (!m_words.empty()) {
      Word word = std::move(m_words.front());
      m_words.pop_front();
      std::optional<ParseExit> error =
          m_in_subcommand ? subcommand_word(word) : top_level_word(word);
      if (error)
        return *error;
    }
    m_given.unexpected = std::move(m_top_unexpected);
    m_given.unexpected.insert(m_given.unexpected.end(),
                              m_sub_unexpected.begin(), m_sub_unexpected.end());
    return std::move(m_given);
  }

private:
  std::optional<ParseExit> top_level_word(const Word& word) {
    Kind kind = m_top_plain_only ? Kind::Plain : classify(word.text, false);
    switch (kind) {
    case Kind::Mark:
      m_top_unexpected.push_back(word.text);
      m_top_plain_only = true;
      break;
    case Kind::LongOption:
      if (word.text == "--help")
        m_given.help = true;
      else if (word.text == "--version")
        m_given.version = true;
      else
        m_top_unexpected.push_back(word.text);
      break;
    case Kind::ShortOption: short_group(word, "hV", m_top_unexpected); break;
    case Kind::Terminator: // not on the top level: "++" is a plain word here
    case Kind::Plain:
      if (const CommandDecl* command = find_command(word.text);
          command && !m_given.command) {
        m_given.command = command;
        m_given.values.resize(command->options.size());
        m_in_subcommand = true;
      } else {
        m_top_unexpected.push_back(word.text);
      }
      break;
    }
    return std::nullopt;
  }

  std::optional<ParseExit> subcommand_word(const Word& word) {
    const CommandDecl& command = *m_given.command;
    Kind kind = m_sub_plain_only ? Kind::Plain : classify(word.text, true);
    switch (kind) {
    case Kind::Mark:
      if (command.positional && m_given.positionals.empty()) {
        m_sub_unexpected.push_back(word.text);
        m_sub_plain_only = true;
      } else {
        m_in_subcommand = false;
      }
      break;
    case Kind::Terminator: m_in_subcommand = false; break;
    case Kind::LongOption:
      if (word.text == "--help") {
        m_given.help = true;
      } else if (auto index = find_option(command, word.text.substr(2))) {
        return option_given(command, *index, word);
      } else {
        m_sub_unexpected.push_back(word.text);
      }
      break;
    case Kind::ShortOption: short_group(word, "h", m_sub_unexpected); break;
    case Kind::Plain:
      if (command.positional)
        m_given.positionals.push_back(word.text);
      else
        m_sub_unexpected.push_back(word.text);
      break;
    }
    return std::nullopt;
  }

  // Counts a flag, or takes the option's value from the next word.
  std::optional<ParseExit> option_given(const CommandDecl& command,
                                        size_t index, const Word& option) {
    const OptionDecl& declared = command.options[index];
    if (declared.kind == ValueKind::Flag) {
      m_given.values[index].emplace_back();
      return std::nullopt;
    }
    // An option given as a whole argument does not take the next argument
    // when that looks like an option; a value joined with "=" is always its.
    if (m_words.empty() ||
        (option.whole_argument && looks_like_option(m_words.front().text)))
      return usage_error(&command, "a value is required for '" +
                                       display_name(declared) +
                                       "' but none was supplied");
    m_given.values[index].push_back(std::move(m_words.front().text));
    m_words.pop_front();
    return std::nullopt;
  }

  // "-hx": the flag h, then "-x" read as a word of its own. A group whose
  // first letter is no flag of `letters` is unexpected as a whole.
  void short_group(const Word& word, std::string_view letters,
                   std::vector<std::string>& unexpected) {
    char letter = word.text[1];
    if (letters.find(letter) == std::string_view::npos) {
      unexpected.push_back(word.text);
      return;
    }
    (letter == 'h' ? m_given.help : m_given.version) = true;
    if (word.text.size() > 2)
      m_words.push_front({"-" + word.text.substr(2), false});
  }

  std::deque<Word> m_words;
  GivenArguments m_given;
  bool m_in_subcommand = false;
  bool m_top_plain_only = false; // after "--" on the top level
  bool m_sub_plain_only = false; // after "--" before the first topic of help
  std::vector<std::string> m_top_unexpected;
  std::vector<std::string> m_sub_unexpected;
};

} // namespace

std::variant<GivenArguments, ParseExit>
read_arguments(std::span<const std::string> args) {
  return Reader(args).read();
}

} // namespace orvanta
