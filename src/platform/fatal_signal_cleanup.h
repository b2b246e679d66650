#pragma once

#include <csignal>
#include <iterator>
#include <string>
#include <thread>
#include <utility>

namespace orvanta {

// Holds SIGINT, SIGTERM and SIGHUP back from the calling thread while it
// lives, and so from the whole process on the main thread (see
// start_thread_without_fatal_signals); one that arrives meanwhile is
// delivered when it ends. Makes "create a path and arm its clean-up" or
// "disarm and remove it" one step.
class FatalSignalsHeld {
public:
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

private:
  sigset_t m_old;
};

// Starts `body` on a new thread that begins with SIGINT, SIGTERM and SIGHUP
// held back and never takes them. Every thread of ours but the main one is
// started so: the signals then always reach the main thread, where
// FatalSignalsHeld holds them back from the whole process and where
// RemoveOnFatalSignal's clean-up runs.
template <typename Body>
std::thread start_thread_without_fatal_signals(Body&& body) {
  // A new thread inherits the signal mask of the thread that creates it.
  FatalSignalsHeld held;
  return std::thread(std::forward<Body>(body));
}

// While it lives, a SIGINT, SIGTERM or SIGHUP that would end the process
// first removes `file` and then `dir`, then ends the process by that same
// signal with its default action, so that the parent still sees "killed by
// signal". A signal whose action is not the default one when this is made
// (ignored under nohup, say) is left alone. The paths are kept as C strings
// made up front; the handler only calls unlink, rmdir, sigaction and raise.
// One at a time per process; it removes nothing when it is destroyed. Make
// it, and destroy it and remove the paths, under FatalSignalsHeld: a signal
// in between would find no handler or no paths.
class RemoveOnFatalSignal {
public:
  RemoveOnFatalSignal(std::string file, std::string dir);
  // Puts the previous actions back.
  ~RemoveOnFatalSignal();
  RemoveOnFatalSignal(const RemoveOnFatalSignal&) = delete;
  RemoveOnFatalSignal& operator=(const RemoveOnFatalSignal&) = delete;

  // What the handler reads: pointers into the strings below.
  struct Paths {
    const char* file;
    const char* dir;
  };

private:
  static constexpr int k_signals[] = {SIGINT, SIGTERM, SIGHUP};

  std::string m_file;
  std::string m_dir;
  Paths m_paths;
  struct sigaction m_old[std::size(k_signals)];
  bool m_installed[std::size(k_signals)] = {};
};

} // namespace orvanta
