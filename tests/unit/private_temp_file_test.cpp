#include "platform/private_temp_file.h"
#include "test_support.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanta {
namespace {

using namespace test_support;

// Makes the file and lets `then` run while it exists, in a child process;
// returns the child's wait status.
int with_file_in_child(
    const std::string& parent,
    const std::function<void(const PrivateTempFile&)>& then) {
  pid_t pid = fork();
  if (pid == 0) {
    auto made = PrivateTempFile::make(parent, "x.tar.gz");
    if (!made)
      _exit(90);
    int fd = open((*made)->path().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
      _exit(91);
    close(fd);
    then(**made);
    made->reset();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(PrivateTempFile, PrivateDirectoryGoesWithTheObject) {
  ScratchDir parent;
  auto made = PrivateTempFile::make(parent.path() + "/", "x.tar.gz");
  ASSERT_TRUE(made) << made.error().debug();
  const PrivateTempFile& file = **made;
  EXPECT_EQ(file.dir().rfind(parent.path() + "/orvanta-", 0), 0u) << file.dir();
  EXPECT_EQ(file.path(), file.dir() + "/x.tar.gz");
  struct stat st;
  ASSERT_EQ(stat(file.dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  write_file(file.path(), "data");
  made->reset();
  EXPECT_TRUE(sorted_names(parent.path()).empty());
}

TEST(PrivateTempFile, FatalSignalRemovesBothAndStillKills) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDir parent;
    int status = with_file_in_child(parent.path(), [&](const PrivateTempFile&) {
      raise(signal);
      _exit(92);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(sorted_names(parent.path()).empty());
  }
}

// Under nohup, say: the signal stays ignored, the file stays until the object
// goes.
TEST(PrivateTempFile, IgnoredSignalStaysIgnored) {
  ScratchDir parent;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old;
  sigaction(SIGHUP, &ignore, &old);
  int status = with_file_in_child(parent.path(), [](const PrivateTempFile& f) {
    raise(SIGHUP);
    if (access(f.path().c_str(), F_OK) != 0)
      _exit(93);
  });
  sigaction(SIGHUP, &old, nullptr);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(sorted_names(parent.path()).empty());
}

} // namespace
} // namespace orvanta
