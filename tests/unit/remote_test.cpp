#include "commands/project_name.h"
#include "remote/known_hosts.h"
#include "remote/provision.h"
#include "remote/server_tool.h"
#include "remote/ssh.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvanta {
namespace {

using Args = std::vector<std::string>;
using test_support::ScopedWorkingDir;
using test_support::ScratchDir;

TEST(Runner, ArgumentVectors) {
  Config plain{"203.0.113.7", "deploy", std::nullopt};
  EXPECT_EQ(ssh_command(plain), (Args{"ssh", "deploy@203.0.113.7"}));
  EXPECT_EQ(scp_command(plain, "/tmp/a.tar.gz", "/tmp/a/a.tar.gz"),
            (Args{"scp", "-q", "/tmp/a.tar.gz",
                  "deploy@203.0.113.7:/tmp/a/a.tar.gz"}));

  Config keyed{"host", "a user", std::string("/home/me/my keys/id")};
  EXPECT_EQ(ssh_command(keyed),
            (Args{"ssh", "-i", "/home/me/my keys/id", "a user@host"}));
  EXPECT_EQ(
      scp_command(keyed, "l", "/r"),
      (Args{"scp", "-q", "-i", "/home/me/my keys/id", "l", "a user@host:/r"}));
}

struct LoginCase {
  const char* name;
  const char* user;
  const char* ip;
  const char* error; // empty: accepted
};

class LoginCheck : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginCheck, RefusesOptionsAndControlCharacters) {
  const LoginCase& c = GetParam();
  auto checked = check_login(Config{c.ip, c.user, std::nullopt});
  if (*c.error == '\0') {
    EXPECT_TRUE(checked) << checked.error().debug();
  } else {
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().debug(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginCheck,
    ::testing::Values(
        LoginCase{"plain", "deploy", "203.0.113.7", ""},
        LoginCase{"empty", "", "", ""},
        LoginCase{"inner_dash_and_blank", "a-b c", "my-host", ""},
        LoginCase{"non_ascii", "dé", "hôte", ""},
        LoginCase{"user_option", "-oProxyCommand=touch x", "h",
                  R"("Invalid server user \"-oProxyCommand=touch x\": it )"
                  R"(must not begin with \"-\"")"},
        LoginCase{"ip_option", "u", "-f/dev/stdin",
                  R"("Invalid server address \"-f/dev/stdin\": it must not )"
                  R"(begin with \"-\"")"},
        LoginCase{"user_line_feed", "deploy\nx", "h",
                  R"("Invalid server user \"deploy\nx\": it must not contain )"
                  R"(control characters")"},
        LoginCase{"ip_delete", "u", "h\x7f",
                  R"("Invalid server address \"h\u{7f}\": it must not )"
                  R"(contain control characters")"},
        LoginCase{"ip_c1_control", "u", "h\xc2\x85",
                  R"("Invalid server address \"h\u{85}\": it must not )"
                  R"(contain control characters")"},
        LoginCase{"user_checked_first", "-u", "-h",
                  R"("Invalid server user \"-u\": it must not begin with )"
                  R"(\"-\"")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Runner, ShellQuote) {
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("web"), "'web'");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote("$(x) `y` \"z\""), "'$(x) `y` \"z\"'");
}

TEST(Runner, SplitsLines) {
  std::vector<std::string> lines;
  split_lines("a\r\nb\n\nc\rd\nlast",
              [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, (Args{"a", "b", "", "c\rd", "last"}));
}

TEST(KnownHosts, PlainEntriesNameTheHostExactly) {
  struct Case {
    const char* text;
    bool named;
  };
  for (const Case& c : {
           Case{"10.0.0.1 ssh-ed25519 AAAA\n", true},
           Case{"10.0.0.12 ssh-ed25519 AAAA\n", false},
           Case{"110.0.0.1 ssh-ed25519 AAAA\n", false},
           Case{"web,10.0.0.1 ssh-ed25519 AAAA", true},
           Case{"10.0.0.1,web ecdsa-sha2-nistp256 AAAA", true},
           Case{"web,10.0.0.12,10.0.0.10 ssh-ed25519 AAAA", false},
           Case{"[10.0.0.1]:2222 ssh-ed25519 AAAA", true},
           Case{"web,[10.0.0.1]:22 ssh-ed25519 AAAA", true},
           Case{"[10.0.0.12]:22 ssh-ed25519 AAAA", false},
           Case{"[10.0.0.1]: ssh-ed25519 AAAA", false},
           Case{"[10.0.0.1]:22x ssh-ed25519 AAAA", false},
           Case{"[10.0.0.1] ssh-ed25519 AAAA", false},
           Case{"  \t10.0.0.1\tssh-ed25519 AAAA\r\n", true},
           Case{"other ssh-ed25519 AAAA\r\n10.0.0.1 ssh-ed25519 BBBB", true},
           // a key for the address in another field, or no key at all
           Case{"other ssh-ed25519 AAAA 10.0.0.1", false},
           Case{"10.0.0.1\n", false},
           Case{"10.0.0.1 \n", false},
           // patterns and hashed names are not plain names
           Case{"!10.0.0.1 ssh-ed25519 AAAA", false},
           Case{"10.0.0.* ssh-ed25519 AAAA", false},
           Case{"|1|c2FsdA==|aGFzaA== ssh-ed25519 AAAA", false},
           Case{"# 10.0.0.1 ssh-ed25519 AAAA", false},
           Case{"#10.0.0.1 ssh-ed25519 AAAA", false},
           Case{"@revoked 10.0.0.1 ssh-ed25519 AAAA", false},
           Case{"@cert-authority 10.0.0.1 ssh-ed25519 AAAA", true},
           Case{"@cert-authority web,[10.0.0.1]:22 ssh-ed25519 AAAA", true},
           Case{"@other 10.0.0.1 ssh-ed25519 AAAA", false},
           Case{"@revoked\n10.0.0.1\n", false},
           Case{"", false},
       })
    EXPECT_EQ(names_host(c.text, "10.0.0.1"), c.named) << c.text;

  EXPECT_TRUE(names_host("h.example ssh-ed25519 AAAA", "h.example"));
  EXPECT_FALSE(names_host("sub.h.example ssh-ed25519 AAAA", "h.example"));
}

TEST(ServerTool, CommandLines) {
  ServerPush push;
  push.project = "web";
  EXPECT_EQ(build_server_command(push),
            "/tmp/orvanta-server push --project '/tmp/web'");

  push.project = "it's";
  push.domain = "a.example";
  push.container = "";
  push.port = 8080;
  push.db = "postgres";
  push.db_port = 0;
  push.db_user = "u";
  push.db_password = "p'w";
  push.db_name = "n";
  EXPECT_EQ(
      build_server_command(push),
      "/tmp/orvanta-server push --project '/tmp/it'\\''s' --domain "
      "'a.example' --container '' --port 8080 --db 'postgres' --db-port 0 "
      "--db-user 'u' --db-password 'p'\\''w' --db-name 'n'");

  ServerPush db_only;
  db_only.project = "p";
  db_only.db_user = "x";
  EXPECT_EQ(detached_server_command(db_only),
            "nohup /tmp/orvanta-server push --project '/tmp/p' --db-user 'x' > "
            "'/tmp/orvanta-p.log' 2>&1 &");
  EXPECT_EQ(remove_server_command("my app", ""),
            "/tmp/orvanta-server rm --project 'my app' --domain ''");
}

TEST(Provisioning, MachineAndDownloadTables) {
  struct Case {
    const char* machine;
    const char* target;
    const char* arch;
  };
  for (const Case& c :
       {Case{"x86_64", "x86_64-unknown-linux-musl", "amd64"},
        Case{"aarch64", "aarch64-unknown-linux-musl", "arm64"},
        Case{"arm64", "aarch64-unknown-linux-musl", "arm64"},
        Case{"armv7l", "armv7-unknown-linux-musleabihf", nullptr}}) {
    auto target = target_for_machine(c.machine);
    ASSERT_TRUE(target) << c.machine;
    EXPECT_EQ(*target, c.target);
    auto arch = download_arch(*target);
    EXPECT_EQ(arch.has_value(), c.arch != nullptr) << c.machine;
    if (c.arch) {
      EXPECT_EQ(*arch, c.arch);
    }
  }
  for (const char* unsupported : {"X86_64", "x86_64 ", "i686", "", "riscv64"})
    EXPECT_FALSE(target_for_machine(unsupported)) << unsupported;
  EXPECT_FALSE(find_local_server_binary("armv7-unknown-linux-musleabihf"));

  EXPECT_EQ(
      download_command("https://r.example", "arm64", "0.6.3"),
      "curl -fsSL https://r.example/api/download/server/linux-arm64/0.6.3 "
      "-o /tmp/orvanta-server || curl -fsSL "
      "https://r.example/api/download/server/linux-arm64 -o "
      "/tmp/orvanta-server && chmod +x /tmp/orvanta-server");
}

TEST(ProjectName, FromPath) {
  struct Case {
    const char* path;
    const char* name;
  };
  for (const Case& c :
       {Case{"../site", "site"}, Case{"/srv/app/", "app"},
        Case{"/srv/app/.", "app"}, Case{"/srv/app/./", "app"},
        Case{"my app", "my app"}, Case{"/", "unknown-project"},
        Case{"./", "unknown-project"}, Case{"..", "unknown-project"},
        Case{"a/..", "unknown-project"}, Case{"", "unknown-project"},
        Case{"x/\xff", "unknown-project"}, Case{"Web", "Web"}})
    EXPECT_EQ(project_name_from_path(c.path), c.name) << c.path;

  ScratchDir scratch;
  const std::string dir = scratch / "orvanta name test";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  {
    ScopedWorkingDir in_dir(dir);
    EXPECT_EQ(project_name_from_path("."), "orvanta name test");
  }
  ScopedWorkingDir at_root("/");
  EXPECT_EQ(project_name_from_path("."), "current-project");
}

} // namespace
} // namespace orvanta
