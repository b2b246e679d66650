#include "platform/fatal_signal_cleanup.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace orvanta {

namespace {

// The one piece of state that a signal handler cannot do without: the paths
// of the armed RemoveOnFatalSignal, or null. Whoever exchanges it to null
// owns the removal, so the handler never reads paths that are being freed.
std::atomic<const RemoveOnFatalSignal::Paths*> g_armed{nullptr};
static_assert(
    std::atomic<const RemoveOnFatalSignal::Paths*>::is_always_lock_free,
    "the handler may only use lock-free atomics");

sigset_t fatal_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

extern "C" void remove_then_die(int signal) {
  if (const RemoveOnFatalSignal::Paths* paths = g_armed.exchange(nullptr)) {
    ::unlink(paths->file);
    ::rmdir(paths->dir);
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs: the signal is delivered on return and
  // ends the process with its default action.
  ::raise(signal);
}

} // namespace

FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t set = fatal_signals();
  pthread_sigmask(SIG_BLOCK, &set, &m_old);
}

FatalSignalsHeld::~FatalSignalsHeld() {
  pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

RemoveOnFatalSignal::RemoveOnFatalSignal(std::string file, std::string dir)
    : m_file(std::move(file)),
      m_dir(std::move(dir)), m_paths{m_file.c_str(), m_dir.c_str()} {
  g_armed.store(&m_paths);
  struct sigaction action = {};
  action.sa_handler = remove_then_die;
  // One clean-up at a time: the other signals wait until the process is
  // gone.
  action.sa_mask = fatal_signals();
  for (size_t i = 0; i < std::size(k_signals); ++i) {
    if (::sigaction(k_signals[i], nullptr, &m_old[i]) != 0 ||
        (m_old[i].sa_flags & SA_SIGINFO) || m_old[i].sa_handler != SIG_DFL)
      continue;
    m_installed[i] = ::sigaction(k_signals[i], &action, nullptr) == 0;
  }
}

RemoveOnFatalSignal::~RemoveOnFatalSignal() {
  for (size_t i = 0; i < std::size(k_signals); ++i)
    if (m_installed[i])
      ::sigaction(k_signals[i], &m_old[i], nullptr);
  const Paths* expected = &m_paths;
  if (!g_armed.compare_exchange_strong(expected, nullptr) && !expected) {
    // A handler on another thread has taken the paths and is ending the
    // process: they must stay valid until it is gone.
    for (;;)
      ::pause();
  }
}

} // namespace orvanta
