/*
 * Exercises the configuration layer: parse_config for the global file (string ip and user
 * required, ssh_key_path optional or null, unknown keys ignored, duplicate keys and U+0000
 * rejected with positioned messages), format_config's fixed layout, parse_local_config for the
 * project file, and load, load_merged, save and config_path against real files. The ConfigFiles
 * fixture gives each test a scratch HOME and working directory with the three ORVANTA_ variables
 * unset. Tests change variables with setenv and then call load again, so each call sees the
 * environment as it is at that moment.
 */
#include "config/config.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "test_support.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::ScopedWorkingDir;
using test_support::ScratchDir;
using test_support::sorted_names;

// A fresh HOME and working directory, and none of our variables; all four
// are put back after each test, whatever it set.
class ConfigFiles : public ::testing::Test {
protected:
  // The directories are made in the body, before m_cwd is emplaced, because the working directory
  // can only be changed into a directory that already exists; that is why m_cwd is an optional
  // rather than a plain member.
  ConfigFiles() {
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "work");
    m_cwd.emplace(m_root / "work");
  }
  // Creates missing parent directories first, so tests can write the project file or
  // ~/.orvanta/config.json without building the tree themselves.
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(replace_file(path, text));
  }
  fs::path config_file() { return m_root / "home/.orvanta/config.json"; }

  ScratchDir m_scratch;
  // Declared after m_scratch and before the private ScopedEnv members, so member initialization
  // order has the scratch path ready when m_home builds HOME from it.
  const fs::path m_root{m_scratch.path()};

private:
  ScopedEnv m_home{"HOME", (m_root / "home").string()};
  // std::nullopt unsets the variable, so values from the shell running the tests cannot leak into
  // load().
  ScopedEnv m_ip{"ORVANTA_IP", std::nullopt};
  ScopedEnv m_user{"ORVANTA_USER", std::nullopt};
  ScopedEnv m_key{"ORVANTA_SSH_KEY_PATH", std::nullopt};
  std::optional<ScopedWorkingDir> m_cwd;
};

struct ConfigCase {
  const char* name;
  const char* text;
  const char* error; // empty: valid
};

class ConfigParsing : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigParsing, AcceptsOrRejects) {
  const ConfigCase& c = GetParam();
  auto config = parse_config(c.text);
  // An empty expected error means the text must parse; on failure the error's debug form is
  // printed to show why.
  if (*c.error == '\0') {
    EXPECT_TRUE(config) << config.error().debug();
  } else {
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().text(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigParsing,
    ::testing::Values(
        ConfigCase{"plain", R"({"ip":"1.2.3.4","user":"u"})", ""},
        ConfigCase{"null_key", R"({"ip":"1","user":"u","ssh_key_path":null})",
                   ""},
        ConfigCase{"extra_keys",
                   R"({"ip":"1","user":"u","x":{"y":[1,{"z":null}]},"n":3.5})",
                   ""},
        ConfigCase{"duplicate", "{\"ip\":\"1\",\n\"ip\":\"2\",\"user\":\"u\"}",
                   "duplicate field `ip` at line 2 column 4"},
        ConfigCase{"duplicate_extra", R"({"ip":"1","user":"u","x":1,"x":2})",
                   "duplicate field `x` at line 1 column 30"},
        ConfigCase{"missing_user", "{\n  \"ip\": \"1\"\n}",
                   "missing field `user` at line 3 column 1"},
        ConfigCase{"null_ip", R"({"ip":null,"user":"u"})",
                   "invalid type: null, expected a string at line 1 column 10"},
        ConfigCase{
            "number_ip", R"({"ip":1,"user":"u"})",
            "invalid type: integer `1`, expected a string at line 1 column 8"},
        ConfigCase{
            "trailing", R"({"ip":"1","user":"u"} x)",
            "syntax error while parsing value - invalid literal; last "
            "read: '\"u\"} x'; expected end of input at line 1 column 23"},
        ConfigCase{"nul_in_value", R"({"ip":"1.2.3.4\u0000x","user":"u"})",
                   "invalid value: string \"1.2.3.4\\u0000x\", expected a "
                   "string without U+0000 at line 1 column 22"},
        ConfigCase{"nul_in_key_path",
                   R"({"ip":"1","user":"u","ssh_key_path":"/k\u0000"})",
                   "invalid value: string \"/k\\u0000\", expected a string "
                   "without U+0000 at line 1 column 46"},
        ConfigCase{"array", "[]",
                   "invalid type: sequence, expected struct Config at line 1 "
                   "column 1"},
        ConfigCase{"empty", "",
                   "syntax error while parsing value - unexpected "
                   "end of input; expected '[', '{', or a literal "
                   "at line 1 column 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigLayout, WritesTheFixedLayoutAndReadsItBack) {
  // The user name holds a quote, a backslash, a newline, a control byte and a non-ASCII letter, to
  // pin down escaping.
  Config config{"203.0.113.7", "dé\"p\\loy\n\x01", std::nullopt};
  std::string text = format_config(config);
  EXPECT_EQ(text, "{\n  \"ip\": \"203.0.113.7\",\n  \"user\": "
                  "\"dé\\\"p\\\\loy\\n\\u0001\",\n  \"ssh_key_path\": null\n}");
  auto read = parse_config(text);
  ASSERT_TRUE(read);
  // Reading the output back must give an equal Config, so format_config and parse_config agree.
  EXPECT_EQ(*read, config);

  // A set key path fills the same slot as a quoted string instead of null.
  config.ssh_key_path = "/home/me/.ssh/id_ed25519";
  EXPECT_EQ(format_config(config),
            "{\n  \"ip\": \"203.0.113.7\",\n  \"user\": "
            "\"dé\\\"p\\\\loy\\n\\u0001\",\n  \"ssh_key_path\": "
            "\"/home/me/.ssh/id_ed25519\"\n}");
}

struct LocalCase {
  const char* name;
  const char* text;
  bool valid;
};

class LocalConfigParsing : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalConfigParsing, AcceptsOrRejects) {
  EXPECT_EQ(static_cast<bool>(parse_local_config(GetParam().text)),
            GetParam().valid);
}

// container_port must be a plain integer literal in 0..65535: 3000.0 and 3e3 fail although they
// equal 3000, and so does the string "3000". Null is accepted like a missing key. U+0000 fails in
// named fields such as project and ip but not in the unrecognised key note, whose value is
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalConfigParsing,
    ::testing::Values(
        LocalCase{"empty_object", "{}", true},
        LocalCase{"port_zero", R"({"container_port":0})", true},
        LocalCase{"port_max", R"({"container_port":65535})", true},
        LocalCase{"port_null", R"({"container_port":null,"domain":null})",
                  true},
        LocalCase{"port_too_big", R"({"container_port":70000})", false},
        LocalCase{"port_negative", R"({"container_port":-1})", false},
        LocalCase{"port_string", R"({"container_port":"3000"})", false},
        LocalCase{"port_fraction", R"({"container_port":3000.0})", false},
        LocalCase{"port_exponent", R"({"container_port":3e3})", false},
        LocalCase{"domain_number", R"({"domain":5})", false},
        LocalCase{"project_twice", R"({"project":"a","project":"b"})", false},
        LocalCase{"extra_object", R"({"extra":{"a":[1,2]},"project":"p"})",
                  true},
        LocalCase{"nul_in_project", R"({"project":"state\u0000"})", false},
        LocalCase{"nul_in_ip", R"({"ip":"127.0.0.1\u0000x"})", false},
        LocalCase{"nul_in_skipped_key", R"({"note":"a\u0000b"})", true},
        LocalCase{"trailing_text", R"({} {})", false},
        LocalCase{"not_json", "project: shop", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalConfigParsing, TakesValuesUnchanged) {
  auto local = parse_local_config(
      R"({"project":"shop","container_port":3000,"domain":"","user":null})");
  ASSERT_TRUE(local);
  // Values are kept as written: the empty domain stays an empty string rather than becoming
  // absent, and a null user is the same as leaving it out.
  EXPECT_EQ(*local, (LocalConfig{std::string(""), std::nullopt, std::nullopt,
                                 std::nullopt, std::string("shop"),
                                 std::nullopt, uint16_t{3000}}));
}

TEST_F(ConfigFiles, LoadWithoutFileNeedsTheVariables) {
  // With neither a file nor the two variables, load fails with this message.
  auto missing = load();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().debug(),
            "\"Missing required configuration: ORVANTA_IP and ORVANTA_USER "
            "must be set\"");
  // The failed load has still created ~/.orvanta.
  EXPECT_TRUE(fs::is_directory(m_root / "home/.orvanta"));

  ::setenv("ORVANTA_IP", "10.0.0.1", 1);
  ::setenv("ORVANTA_USER", "deploy", 1);
  // The two variables alone are enough; without ORVANTA_SSH_KEY_PATH the key path is absent.
  auto from_env = load();
  ASSERT_TRUE(from_env);
  EXPECT_EQ(*from_env, (Config{"10.0.0.1", "deploy", std::nullopt}));
}

TEST_F(ConfigFiles, VariablesReplaceFileValues) {
  write(config_file(), R"({"ip":"1.1.1.1","user":"file","ssh_key_path":null})");
  ::setenv("ORVANTA_SSH_KEY_PATH", "", 1);
  ::setenv("ORVANTA_USER", "env", 1);
  // Each variable replaces only its own field: the empty ORVANTA_SSH_KEY_PATH gives an empty
  // string over the file's null, while ip still comes from the file.
  auto config = load();
  ASSERT_TRUE(config);
  EXPECT_EQ(*config, (Config{"1.1.1.1", "env", std::string("")}));

  ::setenv("ORVANTA_IP", "", 1);
  // An empty ORVANTA_IP, unlike the empty key path, makes load fail instead of falling back to the
  // file's ip.
  EXPECT_FALSE(load());
  ::setenv("ORVANTA_IP", "\xff", 1); // not valid UTF-8: counts as unset
  EXPECT_TRUE(load());
}

TEST_F(ConfigFiles, MissingUserInFileFailsEvenWithVariable) {
  write(config_file(), R"({"ip":"1.1.1.1"})");
  ::setenv("ORVANTA_USER", "env", 1);
  // The file must be a complete config by itself; the variable does not fill the missing field,
  // and the parse failure comes back as a Library error.
  auto config = load();
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().kind(), Error::Kind::Library);
}

TEST_F(ConfigFiles, ProjectFileComesFirstAndIsOptional) {
  write(config_file(), R"({"ip":"1.1.1.1","user":"file","ssh_key_path":null})");
  ::setenv("ORVANTA_IP", "2.2.2.2", 1);
  write(m_root / "work/orvanta.json",
        R"({"user":"deploy","ssh_key_path":"/k"})");
  // Fields the project file sets are used; ip, which it lacks, comes from ORVANTA_IP over the
  // global file's value.
  auto merged = load_merged();
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (Config{"2.2.2.2", "deploy", std::string("/k")}));

  write(m_root / "work/orvanta.json", R"({"user":"deploy",})");
  // A project file that fails to parse (a trailing comma here) is dropped whole, so user and key
  // path come from the global file.
  merged = load_merged();
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (Config{"2.2.2.2", "file", std::nullopt}));

  fs::remove(m_root / "work/orvanta.json");
  fs::create_directory(m_root / "work/orvanta.json");
  // A directory in place of the project file makes LocalConfig::load fail, and load_merged goes on
  // without it.
  EXPECT_FALSE(LocalConfig::load());
  EXPECT_TRUE(load_merged());
}

TEST_F(ConfigFiles, NulInAValueMakesEitherFileInvalid) {
  write(config_file(), R"({"ip":"127.0.0.1\u0000x","user":"u"})");
  ::setenv("ORVANTA_IP", "10.0.0.1", 1);
  // ORVANTA_IP would replace the file's ip, yet the NUL still fails the whole load.
  auto config = load();
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().kind(), Error::Kind::Library);

  write(config_file(), R"({"ip":"1.1.1.1","user":"file"})");
  write(m_root / "work/orvanta.json",
        R"({"ssh_key_path":"/k","user":"state\u0000"})");
  EXPECT_FALSE(LocalConfig::load());
  // The NUL discards the project file entirely, its valid ssh_key_path included, so the key path
  // stays null.
  auto merged = load_merged();
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (Config{"10.0.0.1", "file", std::nullopt}));
}

TEST_F(ConfigFiles, CreatesItsDirectoryPrivateAndLeavesAnExistingOne) {
  // Umask 022 leaves a requested 0700 intact but would turn a default 0777 into 0755, so the check
  // tells the two apart.
  mode_t old_mask = ::umask(022);
  auto created = config_path();
  auto created_mode = fs::status(m_root / "home/.orvanta").permissions();
  // Loosening the existing directory and calling config_path again checks that it does not reset
  // the mode of a directory that already exists.
  fs::permissions(m_root / "home/.orvanta", fs::perms(0755));
  auto again = config_path();
  auto kept_mode = fs::status(m_root / "home/.orvanta").permissions();
  ::umask(old_mask);

  // The umask was restored before any ASSERT could return early.
  ASSERT_TRUE(created);
  ASSERT_TRUE(again);
  EXPECT_EQ(created_mode, fs::perms(0700));
  EXPECT_EQ(kept_mode, fs::perms(0755));
}

TEST_F(ConfigFiles, SaveRoundTripsAndKeepsMode) {
  Config config{"h", "u", std::nullopt};
  ASSERT_TRUE(save(config));
  auto text = read_file(config_file());
  ASSERT_TRUE(text);
  // save writes exactly the format_config layout.
  EXPECT_EQ(*text, format_config(config));
  // The mode is changed between saves; the second save must keep 0600 rather than apply a mode of
  // its own.
  fs::permissions(config_file(), fs::perms(0600));
  ASSERT_TRUE(save(Config{"h2", "u", std::string("/k")}));
  EXPECT_EQ(fs::status(config_file()).permissions(), fs::perms(0600));
  auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (Config{"h2", "u", std::string("/k")}));
}

TEST_F(ConfigFiles, FailedLoadAndSaveLeaveTheFileAlone) {
  const std::string broken = "{\"ip\": \"1\", \"user\": ";
  write(config_file(), broken);
  // The truncated JSON fails to load and is neither rewritten nor replaced.
  EXPECT_FALSE(load());
  EXPECT_EQ(*read_file(config_file()), broken);

  const std::string good = format_config(Config{"old", "u", std::nullopt});
  write(config_file(), good);
  // Passed as the rename function; it fails with EIO, which replace_file must report as the error
  // code.
  auto failing_rename = [](const char*, const char*) {
    errno = EIO;
    return -1;
  };
  auto saved = replace_file(config_file(), "new content", failing_rename);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code(), EIO);
  EXPECT_EQ(*read_file(config_file()), good);
  // No temporary file is left behind.
  EXPECT_EQ(sorted_names(m_root / "home/.orvanta"),
            std::vector<std::string>{"config.json"});
}

// Checked on home_dir itself: config_path would create ~/.orvanta in the
// real home directory.
TEST_F(ConfigFiles, HomeFallsBackToTheAccountDatabase) {
  const passwd* account = ::getpwuid(::getuid());
  // The fallback needs the account to have a non-empty home directory.
  ASSERT_TRUE(account && account->pw_dir && *account->pw_dir);
  const std::string account_home = account->pw_dir;
  const std::string scratch_home = (m_root / "home").string();
  struct Case {
    std::optional<std::string> home;
    std::string expected;
  };
  // Unset and empty HOME both fall back to the account's home; a set HOME is used unchanged. Each
  // ScopedEnv restores HOME at the end of its iteration.
  for (const Case& c :
       {Case{std::nullopt, account_home}, Case{std::string(""), account_home},
        Case{scratch_home, scratch_home}}) {
    SCOPED_TRACE(c.home.value_or("(unset)"));
    ScopedEnv home("HOME", c.home);
    auto found = home_dir();
    ASSERT_TRUE(found) << found.error().debug();
    EXPECT_EQ(*found, c.expected);
  }
}

TEST(BaseUrl, OnlyExactlyOneSelectsTheDevelopmentService) {
  // None of these is exactly "1", not even " 1" with a leading space; rfind at position 0 checks
  // only that the URL does not start with the local address.
  for (const char* value : {"true", "0", "", " 1", "\xff"}) {
    ScopedEnv dev("ORVANTA_DEV", value);
    EXPECT_EQ(get_base_url().rfind("http://localhost:3000", 0),
              std::string::npos)
        << value;
  }
  {
    ScopedEnv dev("ORVANTA_DEV", "1");
    EXPECT_EQ(get_base_url(), "http://localhost:3000");
  }
  // An unset variable also selects the non-local service.
  ScopedEnv dev("ORVANTA_DEV", std::nullopt);
  EXPECT_NE(get_base_url(), "http://localhost:3000");
}

} // namespace
} // namespace orvanta
