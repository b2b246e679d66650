/*
 * Starts child processes through posix_spawnp from an argument vector and connects their standard
 * streams to /dev/null, to a pipe or to this process's own streams. Child::start hands the read
 * ends of the pipes to a Child, which closes them and reaps the process in wait() or in its
 * destructor. run and capture are built on Child, and capture reads standard error on a
 * BackgroundReader thread while it reads standard output itself. replace_process execs over this
 * process instead.
 */
#include "platform/process.h"

#include "platform/fatal_signal_cleanup.h"
#include "platform/io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace orvanta {

namespace {

// The argument vector as exec and spawn take it, ending with a null pointer;
// it points into `argv`.
std::vector<char*> c_arguments(const std::vector<std::string>& argv) {
  // argv must not be empty, because its first entry is the program that start looks up. The
  // pointers stay valid only while argv lives unchanged.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

} // namespace

Result<Child> Child::start(const std::vector<std::string>& argv, Stream in,
                           Stream out, Stream err) {
  // Buffered output of ours must come before the child's.
  std::fflush(stdout);
  std::fflush(stderr);

  // Read and write ends of the output pipes.
  Fd pipes[2][2];
  const Stream outputs[2] = {out, err};
  for (int i = 0; i < 2; ++i) {
    if (outputs[i] != Stream::Pipe)
      continue;
    int ends[2];
    // The read end is close-on-exec, so no child inherits it. The write end stays only in pipes
    // and is not handed to the Child.
    if (::pipe(ends) != 0)
      return Error::last_os();
    pipes[i][0] = Fd(ends[0]);
    pipes[i][1] = Fd(ends[1]);
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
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
      posix_spawn_file_actions_adddup2(&actions, pipes[i][1].get(), target);
  }
  // File actions run in order, so these closes come after the dup2 calls and leave the standard
  // stream as the child's only writer.
  for (auto& pipe : pipes)
    if (pipe[1].valid())
      posix_spawn_file_actions_addclose(&actions, pipe[1].get());

  // The child starts with the default signal dispositions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // An ignored signal stays ignored across exec. Resetting SIGPIPE means the child ends on a write
  // to a closed pipe even when this process ignores that signal.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args = c_arguments(argv);

  pid_t pid = -1;
  int rc =
      posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0)
    return Error::os(rc);
  return Child(pid, std::move(pipes[0][0]), std::move(pipes[1][0]));
}

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_out(std::move(other.m_out)),
      m_err(std::move(other.m_err)) {}

Child::~Child() {
  // Closing the read ends first keeps a child that is blocked on a full pipe from stalling the
  // wait below. The wait retries when a signal interrupts it.
  m_out = Fd();
  m_err = Fd();
  if (m_pid > 0) {
    int status;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

Result<ExitStatus> Child::wait() {
  m_out = Fd();
  m_err = Fd();
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(m_pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0)
    return Error::last_os();
  // With pid -1 the destructor does not wait again. A child ended by a signal keeps code -1, so
  // success() holds only for exit code 0.
  m_pid = -1;
  ExitStatus exit;
  if (WIFEXITED(status))
    exit.code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    exit.signal = WTERMSIG(status);
  return exit;
}

Error replace_process(const std::string& path,
                      const std::vector<std::string>& argv) {
  // stdio buffers do not survive exec. execv uses path as given and does not search PATH.
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<char*> args = c_arguments(argv);
  ::execv(path.c_str(), args.data());
  return Error::last_os();
}

Result<ExitStatus> run(const std::vector<std::string>& argv, Stream in,
                       Stream out, Stream err) {
  TRY_ASSIGN(Child child, Child::start(argv, in, out, err));
  return child.wait();
}

BackgroundReader::BackgroundReader(int fd)
    : m_thread(start_thread_without_fatal_signals([this, fd] {
        m_read = read_all(fd, 8192, [this](auto chunk) {
          m_text += chunk;
          return Result<void>();
        });
      })) {}

BackgroundReader::~BackgroundReader() {
  if (m_thread.joinable())
    m_thread.join();
}

Result<std::string> BackgroundReader::finish() {
  if (m_thread.joinable())
    m_thread.join();
  TRY(m_read);
  return std::move(m_text);
}

Result<Captured> capture(const std::vector<std::string>& argv) {
  TRY_ASSIGN(Child child,
             Child::start(argv, Stream::Null, Stream::Pipe, Stream::Pipe));
  // Standard error drains on another thread while standard output is read here, so neither full
  // pipe can stall the child.
  BackgroundReader err(child.stderr_fd());
  Result<std::string> out = read_to_end(child.stdout_fd());
  // Both reads finish before wait() closes the descriptors they use. Their errors are returned
  // only after the child is reaped.
  Result<std::string> err_text = err.finish();
  TRY_ASSIGN(ExitStatus status, child.wait());
  TRY_ASSIGN(std::string out_text, std::move(out));
  TRY_ASSIGN(std::string errors, std::move(err_text));
  return Captured{status, std::move(out_text), std::move(errors)};
}

} // namespace orvanta
