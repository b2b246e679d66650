/*
 * Tests that the HTTP client refuses a TLS server it cannot verify and rejects schemes other than
 * HTTP and HTTPS. SelfSignedServer makes a key and a self-signed certificate, starts openssl
 * s_server on a free loopback port, and reads the chosen port from its output. Its destructor
 * stops and reaps the server. An empty port means it did not start.
 */
#include "platform/process.h"
#include "self_update/http_client.h"
#include "test_support.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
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
    const std::string key = m_directory / "key.pem";
    const std::string cert = m_directory / "cert.pem";
    auto made =
        capture({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                 "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                 "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"});
    if (!made || !made->status.success())
      return;

    // The server's standard output goes through this pipe so its ACCEPT line can be read; stdin
    // and stderr go to /dev/null.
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
    // Port 0 lets the system pick a free port, and -naccept 1 makes the server exit after one
    // connection.
    int rc = ::posix_spawnp(&m_pid, "openssl", &actions, nullptr,
                            const_cast<char* const*>(argv), environ);
    // The parent closes its write end, so if the server exits early the read loop sees end of file
    // and the port stays empty.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      m_pid = -1;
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
        m_port = line.substr(line.rfind(':') + 1);
        break;
      } else {
        line.clear();
      }
    }
    ::close(out[0]);
  }

  // The server is only stopped and reaped if the spawn succeeded, and m_pid stays -1 otherwise.
  ~SelfSignedServer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  const std::string& port() const { return m_port; }

private:
  test_support::ScratchDir m_directory;
  pid_t m_pid = -1;
  std::string m_port;
};

TEST(HttpClient, RefusesACertificateItCannotVerify) {
  ASSERT_TRUE(init_http());
  SelfSignedServer server;
  ASSERT_FALSE(server.port().empty()) << "openssl s_server did not start";

  // Verification must fail on the certificate, so the error carries the TLS library's own message
  // rather than any response.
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
