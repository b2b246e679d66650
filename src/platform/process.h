#pragma once

#include "platform/error.h"
#include "platform/fd.h"

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvanta {

// What a child's standard stream is connected to.
enum class Stream {
  Inherit, // the stream this program was given
  Pipe,    // a pipe that the caller reads or writes
  Null,    // /dev/null: an empty input, a discarded output
};

struct ExitStatus {
  int code = -1;  // the exit code when the child exited normally
  int signal = 0; // the signal that ended it, or 0
  bool success() const { return signal == 0 && code == 0; }
};

// A started child process. It is found on PATH and started from an argument
// vector, never through a shell. The only place that starts programs.
class Child {
public:
  static Result<Child> start(const std::vector<std::string>& argv, Stream in,
                             Stream out, Stream err);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  // Read ends of the piped output streams, -1 when not piped. The caller may
  // read them until the end; wait() closes what is left open.
  int stdout_fd() const { return m_out.get(); }
  int stderr_fd() const { return m_err.get(); }

  Result<ExitStatus> wait();

private:
  Child(int pid, Fd out, Fd err)
      : m_pid(pid), m_out(std::move(out)), m_err(std::move(err)) {}

  int m_pid = -1;
  Fd m_out;
  Fd m_err;
};

// Reads one stream of a child to its end on a thread of its own, so that the
// caller can read the other stream meanwhile and neither pipe fills up and
// stalls the child. The descriptor stays owned by the caller.
class BackgroundReader {
public:
  explicit BackgroundReader(int fd);
  ~BackgroundReader();
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;

  // Waits for the end of the stream: everything read, or the read's error.
  Result<std::string> finish();

private:
  std::string m_text;
  Result<void> m_read;
  std::thread m_thread;
};

// Replaces this process by the executable at `path` with `argv`, the same
// standard streams and environment. Returns only when that fails.
Error replace_process(const std::string& path,
                      const std::vector<std::string>& argv);

// Runs the program to its end with the given streams.
Result<ExitStatus> run(const std::vector<std::string>& argv, Stream in,
                       Stream out, Stream err);

struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs the program with an empty standard input and both outputs captured
// whole.
Result<Captured> capture(const std::vector<std::string>& argv);

} // namespace orvanta
