/*
 * Finds private key files in ~/.ssh, lets the user pick one when there are several, and tries a
 * login with it. list_key_candidates filters directory entries first by name and then by content,
 * reading only regular files. detect_and_select_ssh_key turns the chosen name into a path under
 * ~/.ssh and hands it to test_connection, which reports the outcome without failing.
 */
#include "remote/ssh_key.h"

#include "platform/decimal.h"
#include "platform/dir_listing.h"
#include "platform/environment.h"
#include "platform/fd.h"
#include "platform/io.h"
#include "platform/terminal.h"
#include "platform/utf8.h"
#include "remote/ssh.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvanta {

namespace {

// A cheap filter by name before any file is opened; holds_pem_text decides on the content.
bool name_may_be_key(std::string_view name) {
  return is_valid_utf8(name) && !name.ends_with(".pub") &&
         !name.ends_with(".known_hosts") && name != "config";
}

// The whole content of a regular file, or nothing when it cannot be read.
// Anything else (directories, sockets, FIFOs) is not opened for reading, so
// that nothing here can block.
std::optional<std::string> read_regular_file(const std::string& path) {
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer, and fstat checks the file that was
  // actually opened rather than looking the path up again.
  auto fd = open_fd(path.c_str(), O_RDONLY | O_NONBLOCK);
  struct stat st;
  if (!fd || ::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  auto content = read_to_end(fd->get());
  if (!content)
    return std::nullopt;
  return std::move(content).value();
}

bool holds_pem_text(const std::string& path) {
  auto content = read_regular_file(path);
  // Leading white space is trimmed first; the first ten characters must be "-----BEGIN", and a
  // shorter text never matches.
  return content && is_valid_utf8(*content) &&
         trim_unicode(*content).substr(0, 10) == "-----BEGIN";
}

Result<std::string> choose(const std::vector<std::string>& names) {
  print("Multiple SSH keys found. Please select one:\n");
  for (size_t i = 0; i < names.size(); ++i)
    print("  " + std::to_string(i + 1) + ": " + names[i] + "\n");
  const std::string count = std::to_string(names.size());
  for (;;) {
    TRY_ASSIGN(auto answer,
               read_answer("Enter your choice (1-" + count + "): "));
    if (!answer) {
      print("\n"); // the error goes on a line of its own, after the prompt
      return Error::message("No SSH key chosen: standard input ended");
    }
    // Choices are 1-based: with three names, "2" picks names[1]. Any other answer prints a hint
    // and asks again; only the end of input stops the loop.
    if (auto choice = parse_choice(*answer, names.size()))
      return names[*choice - 1];
    print("Invalid choice. Please enter a number between 1 and " + count +
          "\n");
  }
}

Result<void> test_connection(const std::string& user, const std::string& ip,
                             const std::optional<std::string>& key) {
  print("Testing SSH connection...\n");
  // Config is built in the order ip, user, key; a failed login is only printed, never returned as
  // an error.
  TRY_ASSIGN(ExitStatus status, run_ssh_login_test(Config{ip, user, key}));
  if (status.success()) {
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
  // Any stat failure, not only a missing directory, yields an empty list.
  if (::stat(ssh_dir.c_str(), &st) != 0)
    return names;

  TRY_ASSIGN(DirListing listing, DirListing::open(ssh_dir));
  for (;;) {
    TRY_ASSIGN(std::optional<std::string> name, listing.next());
    if (!name)
      break;
    if (name_may_be_key(*name) && holds_pem_text(ssh_dir + "/" + *name))
      names.push_back(std::move(*name));
  }
  // Sorting fixes the numbering that choose shows, whatever order the directory is read in.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<size_t> parse_choice(std::string_view answer, size_t count) {
  Decimal choice = parse_decimal(answer, count);
  // parse_decimal gets count as its bound; any status but Ok, and a zero, give nothing.
  if (choice.status != DecimalStatus::Ok || choice.value < 1)
    return std::nullopt;
  return static_cast<size_t>(choice.value);
}

Result<std::optional<std::string>>
detect_and_select_ssh_key(const std::string& user, const std::string& ip) {
  TRY(check_login(Config{ip, user, std::nullopt}));
  TRY_ASSIGN(const std::string home, home_dir());
  const std::string ssh_dir = home + "/.ssh";
  TRY_ASSIGN(auto names, list_key_candidates(ssh_dir));

  std::optional<std::string> key;
  if (names.empty()) {
    print("No SSH keys found in ~/.ssh/. Using default SSH agent.\n");
  } else if (names.size() == 1) {
    key = ssh_dir + "/" + names.front();
    print("Using SSH key: " + *key + "\n");
  } else {
    TRY_ASSIGN(std::string name, choose(names));
    key = ssh_dir + "/" + name;
  }

  if (!user.empty() && !ip.empty())
    TRY(test_connection(user, ip, key));
  return key;
}

} // namespace orvanta
