#include "remote/ssh_key.h"
#include "test_support.h"

#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta {
namespace {

using test_support::ScopedEnv;
using test_support::ScratchDir;
using test_support::write_file;

using Names = std::vector<std::string>;

TEST(ParseChoice, OnlyANumberFromOneToTheCount) {
  struct Case {
    const char* answer;
    size_t count;
    std::optional<size_t> choice;
  };
  const Case cases[] = {
      {"1", 3, 1},
      {"3", 3, 3},
      {"+2", 3, 2},
      {"03", 3, 3},
      {"0", 3, std::nullopt},
      {"4", 3, std::nullopt},
      {"-1", 3, std::nullopt},
      {"", 3, std::nullopt},
      {"+", 3, std::nullopt},
      {"++1", 3, std::nullopt},
      {"1 ", 3, std::nullopt},
      {" 1", 3, std::nullopt},
      {"1.0", 3, std::nullopt},
      {"two", 3, std::nullopt},
      {"\xef\xbc\x92", 3, std::nullopt}, // a full-width 2
      {"1", 0, std::nullopt},
      // Past the machine word: wrapping around would give 0 and 1.
      {"18446744073709551616", 3, std::nullopt},
      {"18446744073709551617", 3, std::nullopt},
      {"99999999999999999999999999", 3, std::nullopt},
      {"18446744073709551615", SIZE_MAX, SIZE_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.answer + "\" of " +
                 std::to_string(c.count));
    EXPECT_EQ(parse_choice(c.answer, c.count), c.choice);
  }
}

const char* const k_pem = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==\n"
                          "-----END OPENSSH PRIVATE KEY-----\n";

TEST(KeyCandidates, PemTextUnderAnyNameButTheExcludedOnes) {
  ScratchDir home;
  const std::string ssh = home / ".ssh";
  struct Entry {
    const char* name;
    std::string content;
  };
  const Entry entries[] = {
      {"id_ed25519", k_pem},
      {"id_ed25519.pub", "ssh-ed25519 AAAAC3Nz me@host\n"},
      {"id_rsa", std::string("\n\n \t") + k_pem},
      // Names that are never keys, whatever they hold.
      {"id_rsa.pub", k_pem},
      {"work.known_hosts", k_pem},
      {"config", k_pem},
      {"known_hosts", "10.0.0.1 ssh-ed25519 AAAAC3Nz\n"},
      {"cert.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n"},
      {".hidden", k_pem},
      {"Zeta", k_pem},
      {"caf\xc3\xa9", k_pem},
      {"\xff-key", k_pem}, // a name that is not UTF-8
      {"not_utf8", std::string(k_pem) + "\xff"},
      {"four_dashes", "----BEGIN RSA PRIVATE KEY-----\n"},
      {"notes.txt", std::string("the key:\n") + k_pem},
      {"empty", ""},
      {"keys/inner", k_pem}, // below a subdirectory
      {"../outside", k_pem},
  };
  for (const Entry& e : entries)
    write_file(ssh + "/" + e.name, e.content);
  ASSERT_EQ(::mkfifo((ssh + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("../outside", (ssh + "/link_to_key").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (ssh + "/dangling").c_str()), 0);

  auto keys = list_key_candidates(ssh);
  ASSERT_TRUE(keys) << keys.error().debug();
  // Byte order: upper case before lower case.
  EXPECT_EQ(*keys, (Names{".hidden", "Zeta", "caf\xc3\xa9", "cert.pem",
                          "id_ed25519", "id_rsa", "link_to_key"}));
}

TEST(KeyCandidates, MissingDirectoryHoldsNoKeysAFileIsAnError) {
  ScratchDir home;
  auto none = list_key_candidates(home / ".ssh");
  ASSERT_TRUE(none) << none.error().debug();
  EXPECT_TRUE(none->empty());

  write_file(home / ".ssh", k_pem);
  auto not_a_directory = list_key_candidates(home / ".ssh");
  ASSERT_FALSE(not_a_directory);
  EXPECT_EQ(not_a_directory.error().code(), ENOTDIR);
}

// Without a login nothing is asked and nothing is run; the key is looked
// for in $HOME/.ssh.
TEST(KeySelection, OneKeyInTheHomeDirectoryIsTakenWithoutAQuestion) {
  ScratchDir home;
  ScopedEnv home_variable("HOME", home.path());
  auto none = detect_and_select_ssh_key("", "");
  ASSERT_TRUE(none) << none.error().debug();
  EXPECT_FALSE(none->has_value());

  write_file(home / ".ssh/id_ed25519", k_pem);
  write_file(home / ".ssh/id_ed25519.pub", "ssh-ed25519 AAAAC3Nz me@host\n");
  auto one = detect_and_select_ssh_key("", "");
  ASSERT_TRUE(one) << one.error().debug();
  EXPECT_EQ(*one, home / ".ssh/id_ed25519");
}

} // namespace
} // namespace orvanta
