/*
 * Decides once whether output is coloured, prints to standard output and standard error in the
 * order written, keeps a status line that erases itself, and reads answers from standard input.
 * StatusLine remembers the widest text shown since the last clear. That lets show() and clear()
 * blank it with a carriage return and spaces.
 */
#include "platform/terminal.h"

#include "platform/environment.h"
#include "platform/io.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvanta {

bool decide_color(
    const std::function<std::optional<std::string>(const char*)>& lookup,
    bool stdout_is_terminal) {
  // A set but empty CLICOLOR_FORCE also forces colour, and only "0" does not. NO_COLOR turns
  // colour off whatever its value. For example, CLICOLOR_FORCE=0 with NO_COLOR unset falls through
  // to the terminal test.
  if (auto force = lookup("CLICOLOR_FORCE"); force && *force != "0")
    return true;
  if (lookup("NO_COLOR"))
    return false;
  auto clicolor = lookup("CLICOLOR");
  return stdout_is_terminal && !(clicolor && *clicolor == "0");
}

bool color_enabled() {
  // The static is set on the first call, so later changes to the environment are ignored.
  static const bool enabled = decide_color(
      [](const char* name) { return env_var(name); }, isatty(STDOUT_FILENO));
  return enabled;
}

std::string paint(std::string_view text, Color color) {
  if (!color_enabled())
    return std::string(text);
  const char* code = "";
  switch (color) {
  case Color::Red: code = "31"; break;
  case Color::Green: code = "32"; break;
  case Color::Yellow: code = "33"; break;
  case Color::Blue: code = "34"; break;
  case Color::Cyan: code = "36"; break;
  case Color::BrightRed: code = "91"; break;
  case Color::BrightGreen: code = "92"; break;
  case Color::BrightYellow: code = "93"; break;
  case Color::BrightCyan: code = "96"; break;
  }
  return std::string("\x1b[") + code + "m" + std::string(text) + "\x1b[0m";
}

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_line(std::string_view text) {
  print(text);
  std::fputc('\n', stdout);
}

void print_error(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void print_error_line(std::string_view text) {
  print_error(std::string(text) + "\n");
}

StatusLine::StatusLine() : m_enabled(isatty(STDERR_FILENO) == 1) {}

StatusLine::~StatusLine() {
  clear();
}

void StatusLine::show(std::string_view text) {
  if (!m_enabled)
    return;
  // A line that wrapped could not be taken back by a carriage return.
  winsize size{};
  // On an 80-column terminal the text is cut to 79 bytes. When the size cannot be read, nothing is
  // cut.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
    text = text.substr(0, size.ws_col - 1);
  std::string line(1, '\r');
  line.append(text);
  // Blanks over what a longer line before left.
  if (text.size() < m_width)
    line.append(m_width - text.size(), ' ');
  // The widest width since the last clear is kept, not the last one, so the blanks cover every
  // longer line shown before.
  m_width = std::max(m_width, text.size());
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void StatusLine::clear() {
  if (m_width == 0)
    return;
  // For m_width 5 this writes a carriage return, five spaces and a carriage return.
  std::string blank(m_width + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
  m_width = 0;
}

Result<std::optional<std::string>> read_answer(std::string_view question) {
  print(question);
  if (std::fflush(stdout) != 0)
    return Error::last_os();

  // Byte by byte, so that nothing past the line is taken from a child
  // process that shares standard input later.
  std::string line;
  // got_any tells an empty line from the end of input. "\n" gives an empty answer, while the end
  // of input before any byte gives nothing. A last line without a newline still counts.
  bool got_any = false;
  for (;;) {
    char c;
    TRY_ASSIGN(size_t n, read_some(STDIN_FILENO, &c, 1));
    if (n == 0)
      break;
    got_any = true;
    if (c == '\n')
      break;
    line += c;
  }
  if (!got_any)
    return std::optional<std::string>();
  // trim_unicode requires valid UTF-8, so the check comes first.
  if (!is_valid_utf8(line))
    return invalid_utf8();
  return std::optional<std::string>(std::string(trim_unicode(line)));
}

Result<std::string> ask(std::string_view question) {
  TRY_ASSIGN(auto answer, read_answer(question));
  return answer.value_or("");
}

} // namespace orvanta
