#include "platform/process.h"

#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvanta {

namespace {

void close_fd(int& fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

} // namespace

Result<Child> Child::start(const std::vector<std::string>& argv, Stream in,
                           Stream out, Stream err) {
  // Buffered output of ours must come before the child's.
  std::fflush(stdout);
  std::fflush(stderr);

  int pipes[2][2] = {{-1, -1}, {-1, -1}};
  auto close_all = [&] {
    for (auto& pipe : pipes)
      for (int& fd : pipe)
        close_fd(fd);
  };
  const Stream outputs[2] = {out, err};
  for (int i = 0; i < 2; ++i) {
    if (outputs[i] != Stream::Pipe)
      continue;
    if (::pipe(pipes[i]) != 0) {
      Error error = Error::last_os();
      close_all();
      return error;
    }
    ::fcntl(pipes[i][0], F_SETFD, FD_CLOEXEC);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in != Stream::Inherit)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
  for (int i = 0; i < 2; ++i) {
    int target = i == 0 ? STDOUT_FILENO : STDERR_FILENO;
    if (outputs[i] == Stream::Null)
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY,
                                       0);
    else if (outputs[i] == Stream::Pipe)
      posix_spawn_file_actions_adddup2(&actions, pipes[i][1], target);
  }
  for (auto& pipe : pipes)
    if (pipe[1] >= 0)
      posix_spawn_file_actions_addclose(&actions, pipe[1]);

  // The child starts with the default signal dispositions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc =
      posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (auto& pipe : pipes)
    close_fd(pipe[1]);
  if (rc != 0) {
    close_all();
    return Error::os(rc);
  }
  return Child(pid, pipes[0][0], pipes[1][0]);
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), out_(other.out_), err_(other.err_) {
  other.pid_ = -1;
  other.out_ = -1;
  other.err_ = -1;
}

Child::~Child() {
  close_pipes();
  if (pid_ > 0) {
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void Child::close_pipes() {
  close_fd(out_);
  close_fd(err_);
}

Result<ExitStatus> Child::wait() {
  close_pipes();
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0)
    return Error::last_os();
  pid_ = -1;
  ExitStatus exit;
  if (WIFEXITED(status))
    exit.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    exit.signal = WTERMSIG(status);
  return exit;
}

Result<ExitStatus> run(const std::vector<std::string>& argv, Stream in,
                       Stream out, Stream err) {
  auto child = Child::start(argv, in, out, err);
  if (!child)
    return std::move(child).error();
  return child->wait();
}

Result<Captured> capture(const std::vector<std::string>& argv) {
  auto child = Child::start(argv, Stream::Null, Stream::Pipe, Stream::Pipe);
  if (!child)
    return std::move(child).error();
  Captured captured;
  // Standard error on a thread of its own, so that neither pipe can fill up
  // and stall the child.
  Result<void> err_read;
  std::thread err_reader([&] {
    err_read = read_all(child->stderr_fd(), 8192, [&](std::string_view chunk) {
      captured.err += chunk;
      return Result<void>();
    });
  });
  Result<void> out_read =
      read_all(child->stdout_fd(), 8192, [&](std::string_view chunk) {
        captured.out += chunk;
        return Result<void>();
      });
  err_reader.join();
  auto status = child->wait();
  if (!status)
    return std::move(status).error();
  if (!out_read)
    return std::move(out_read).error();
  if (!err_read)
    return std::move(err_read).error();
  captured.status = *status;
  return captured;
}

} // namespace orvanta
