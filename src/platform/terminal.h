#pragma once

// The terminal: colour, printing, and questions answered on standard input.

#include "platform/error.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

enum class Color {
  Red,
  Green,
  Yellow,
  Blue,
  Cyan,
  BrightRed,
  BrightGreen,
  BrightYellow,
  BrightCyan,
};

// Colour is on when CLICOLOR_FORCE is set to anything but "0"; otherwise off
// when NO_COLOR is set; otherwise on exactly when standard output is a
// terminal and CLICOLOR is not "0". `lookup` reads an environment variable.
bool decide_color(
    const std::function<std::optional<std::string>(const char*)>& lookup,
    bool stdout_is_terminal);

// The decision for this process, taken once from the environment.
bool color_enabled();

// `text` wrapped in the colour's ANSI sequence when colour is on.
std::string paint(std::string_view text, Color color);

// The one way the program prints. Progress goes to standard output; an error
// line goes to standard error after standard output is flushed, so that the
// two appear in the order they were written.
void print(std::string_view text);
void print_line(std::string_view text);
void print_error(std::string_view text);
void print_error_line(std::string_view text);

// A transient line on standard error, such as progress, shown only when
// standard error is a terminal: each show() replaces it, clear() erases it
// and puts the cursor back where the line began, so that what is printed
// afterwards reads as if it had never been there. Cleared when destroyed.
class StatusLine {
public:
  StatusLine();
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Whether standard error is a terminal: show() does nothing otherwise.
  bool enabled() const { return m_enabled; }
  // `text` is one line of printable ASCII; it is cut to the terminal's width.
  void show(std::string_view text);
  void clear();

private:
  bool m_enabled;
  size_t m_width = 0; // the columns that the line covers
};

// Print `question` as it is, flush standard output and read one line from
// standard input, trimmed of white space at both ends. Nothing at the end of
// input.
Result<std::optional<std::string>> read_answer(std::string_view question);

// Like read_answer, but the end of input reads as an empty answer.
Result<std::string> ask(std::string_view question);

} // namespace orvanta
