/*
 * Finds private SSH keys in ~/.ssh and chooses one for the configuration. list_key_candidates
 * keeps the names that are valid UTF-8, are not config and do not end in .pub or .known_hosts, and
 * whose content as a regular file begins with "-----BEGIN" after trim_unicode; it returns them
 * sorted. detect_and_select_ssh_key checks the login values first. It then uses the single
 * candidate, asks the user to pick when there are several, or leaves the key empty when there are
 * none, and it runs a connection test when both user and address are non-empty. A failed test only
 * prints advice and does not make the call fail.
 */
#include "ssh_key.h"

#include "process.h"
#include "shared/environment.h"
#include "shared/fs.h"
#include "shared/terminal.h"
#include "shared/utf8.h"
#include "ssh.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

bool name_may_be_key(std::string_view name) {
  return is_valid_utf8(name) && !ends_with(name, ".pub") &&
         !ends_with(name, ".known_hosts") && name != "config";
}

// The whole content of a regular file, or nothing when it cannot be read.
// Anything else (directories, sockets, FIFOs) is not opened for reading, so
// that nothing here can block.
std::optional<std::string> read_regular_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; fstat then turns away
  // anything that is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::optional<std::string> content;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    content.emplace();
    auto read = read_all(fd, 16384, [&](std::string_view chunk) {
      *content += chunk;
      return Result<void>();
    });
    if (!read)
      content.reset();
  }
  ::close(fd);
  return content;
}

bool holds_pem_text(const std::string& path) {
  auto content = read_regular_file(path);
  // A file that cannot be read, is not valid UTF-8, or whose trimmed text does not start with
  // those ten characters is not offered.
  return content && is_valid_utf8(*content) &&
         trim_unicode(*content).substr(0, 10) == "-----BEGIN";
}

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

Result<std::string> choose(const std::vector<std::string>& names) {
  print("Multiple SSH keys found. Please select one:\n");
  for (size_t i = 0; i < names.size(); ++i)
    print("  " + std::to_string(i + 1) + ": " + names[i] + "\n");
  const std::string count = std::to_string(names.size());
  for (;;) {
    auto answer = read_answer("Enter your choice (1-" + count + "): ");
    if (!answer)
      return std::move(answer).error();
    if (!*answer) {
      print("\n"); // the error goes on a line of its own, after the prompt
      return Error::message("No SSH key chosen: standard input ended");
    }
    // The answer is 1-based and is converted back to an index.
    if (auto choice = parse_choice(**answer, names.size()))
      return names[*choice - 1];
    print("Invalid choice. Please enter a number between 1 and " + count +
          "\n");
  }
}

Result<void> test_connection(const std::string& user, const std::string& ip,
                             const std::optional<std::string>& key) {
  print("Testing SSH connection...\n");
  auto status = run_ssh_login_test(Config{ip, user, key});
  if (!status)
    return std::move(status).error();
  if (status->success()) {
    print(paint("✓ SSH connection test successful!", Color::BrightGreen) +
          "\n");
  } else {
    print(paint("✗ SSH connection test failed!", Color::BrightRed) + "\n");
    print("You can try configuring a different SSH key with: " +
          paint("orvanta configure --ssh", Color::BrightYellow) + "\n");
  }
  return {};
}

} // namespace

Result<std::vector<std::string>>
list_key_candidates(const std::string& ssh_dir) {
  std::vector<std::string> names;
  struct stat st;
  // A missing or inaccessible directory means no candidates, not an error.
  if (::stat(ssh_dir.c_str(), &st) != 0)
    return names;

  DIR* dir = ::opendir(ssh_dir.c_str());
  if (!dir)
    return Error::last_os();
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared first to tell the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) {
        Error error = Error::last_os();
        ::closedir(dir);
        return error;
      }
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    if (name_may_be_key(name) && holds_pem_text(ssh_dir + "/" + name))
      names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Accepts an optional "+" and ASCII digits within 1..count: "+02" with count 3 gives 2, while "0",
// "4", "" or "2a" give nothing. When count is 0, no answer is ever accepted.
std::optional<size_t> parse_choice(std::string_view answer, size_t count) {
  if (!answer.empty() && answer.front() == '+')
    answer.remove_prefix(1);
  if (answer.empty())
    return std::nullopt;
  size_t value = 0;
  constexpr size_t max = std::numeric_limits<size_t>::max();
  for (char c : answer) {
    if (c < '0' || c > '9')
      return std::nullopt;
    size_t digit = static_cast<size_t>(c - '0');
    // Keeps value*10+digit within size_t; a longer string of digits fails here instead of wrapping
    // around.
    if (value > (max - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  if (value < 1 || value > count)
    return std::nullopt;
  return value;
}

Result<std::optional<std::string>>
detect_and_select_ssh_key(const std::string& user, const std::string& ip) {
  TRY(check_login(Config{ip, user, std::nullopt}));
  auto home = home_dir();
  if (!home)
    return Error::message("Could not determine home directory");
  const std::string ssh_dir = *home + "/.ssh";
  auto names = list_key_candidates(ssh_dir);
  if (!names)
    return std::move(names).error();

  std::optional<std::string> key;
  if (names->empty()) {
    print("No SSH keys found in ~/.ssh/. Using default SSH agent.\n");
  } else if (names->size() == 1) {
    key = ssh_dir + "/" + names->front();
    print("Using SSH key: " + *key + "\n");
  } else {
    auto name = choose(*names);
    if (!name)
      return std::move(name).error();
    key = ssh_dir + "/" + *name;
  }

  // The connection test is skipped when either value is empty.
  if (!user.empty() && !ip.empty())
    TRY(test_connection(user, ip, key));
  return key;
}

} // namespace orvanta
