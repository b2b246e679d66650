#include "platform/process.h"
#include "self_update/http_client.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanta {
namespace {

// `openssl s_server` on a free loopback port with a self-signed certificate,
// answering one connection.
class SelfSignedServer {
public:
  SelfSignedServer() {
    char pattern[] = "/tmp/http_client_test.XXXXXX";
    directory_ = ::mkdtemp(pattern);
    const std::string key = directory_ + "/key.pem";
    const std::string cert = directory_ + "/cert.pem";
    auto made =
        capture({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                 "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"});
    if (!made || !made->status.success())
      return;

    int out[2];
    if (::pipe(out) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    const char* argv[] = {"openssl",     "s_server", "-www",      "-cert",
                          cert.c_str(),  "-key",     key.c_str(), "-accept",
                          "127.0.0.1:0", "-naccept", "1",         nullptr};
    int rc = ::posix_spawnp(&pid_, "openssl", &actions, nullptr,
                            const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    // "ACCEPT 127.0.0.1:<port>" once it listens.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1) {
      if (c != '\n') {
        line += c;
      } else if (line.starts_with("ACCEPT ")) {
        port_ = line.substr(line.rfind(':') + 1);
        break;
      } else {
        line.clear();
      }
    }
    ::close(out[0]);
  }

  ~SelfSignedServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!directory_.empty())
      std::filesystem::remove_all(directory_);
  }

  const std::string& port() const { return port_; }

private:
  std::string directory_;
  pid_t pid_ = -1;
  std::string port_;
};

TEST(HttpClient, RefusesACertificateItCannotVerify) {
  ASSERT_TRUE(init_http());
  SelfSignedServer server;
  ASSERT_FALSE(server.port().empty()) << "openssl s_server did not start";

  auto response = http_get("https://127.0.0.1:" + server.port() + "/");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), Error::Kind::Library);
  EXPECT_EQ(response.error().text(),
            "SSL certificate problem: self-signed certificate");
}

TEST(HttpClient, SpeaksNothingButHttpAndHttps) {
  ASSERT_TRUE(init_http());
  auto response = http_get("ftp://127.0.0.1/");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().debug(),
            "Http(\"Protocol \\\"ftp\\\" not supported or disabled in "
            "libcurl\")");
}

} // namespace
} // namespace orvanta
