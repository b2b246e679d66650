#pragma once

#include "platform/error.h"

#include <string>
#include <string_view>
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
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }

  Result<ExitStatus> wait();

private:
  Child(int pid, int out, int err) : pid_(pid), out_(out), err_(err) {}
  void close_pipes();

  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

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
