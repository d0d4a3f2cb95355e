#include "runtime.h"

#include <pthread.h>
#include <unistd.h>
#include <time.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace console {
namespace {

constexpr std::size_t kMaxCleanups = 8;
std::array<void (*)(), kMaxCleanups> cleanups{};
std::size_t cleanup_count = 0;

// A broken pipe on an output and an abort end the program too; the terminal is given back first.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};

enum CleanupState : int { cleanups_not_started, cleanups_running, cleanups_done };
std::atomic<int> cleanup_state{cleanups_not_started};
static_assert(std::atomic<int>::is_always_lock_free, "the clean-up state is read in signal handlers");

// How long a signal handler waits for clean-ups that another thread runs; they only write a few
// bytes and give the terminal back, so this bound is only reached when a write is stuck.
constexpr int kCleanupWaitMs = 5000;

sigset_t signals_to_hold() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : kEndingSignals) sigaddset(&signals, signal_number);
  sigaddset(&signals, SIGTSTP);
  sigaddset(&signals, SIGCONT);
  sigaddset(&signals, SIGWINCH);
  return signals;
}

// Runs the clean-ups unless they have begun; when another context runs them, waits (async-signal-
// safe, bounded) until it is done, so that nobody ends the program in the middle of them.
void run_or_await_cleanups() {
  int expected = cleanups_not_started;
  if (cleanup_state.compare_exchange_strong(expected, cleanups_running)) {
    for (std::size_t i = cleanup_count; i > 0; --i) cleanups[i - 1]();
    cleanup_state.store(cleanups_done);
    return;
  }
  const timespec step{0, 1000000};
  for (int waited = 0; waited < kCleanupWaitMs && cleanup_state.load() != cleanups_done; ++waited) {
    nanosleep(&step, nullptr);
  }
}

void run_cleanups_at_exit() { run_exit_cleanups(); }

// The work that must be done in the program's own context before it ends, and whether it is due.
bool (*ending_deferred_while)() = nullptr;
void (*deferred_ending_work)() = nullptr;
// The ending signal that came while ending was deferred; 0 when none.
volatile std::sig_atomic_t deferred_signal = 0;

bool ending_is_deferred() { return ending_deferred_while && ending_deferred_while(); }

void end_by_signal(int signal_number) {
  run_or_await_cleanups();
  // Ends the program by the signal itself, so that the shell sees why it ended. The other ending
  // signals stay held meanwhile: the program ends by this one, the first to come.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only_this, nullptr);
}

void on_fatal_signal(int signal_number) {
  // An abort is never put off: the program is in no state to go on.
  if (signal_number != SIGABRT && deferred_signal == 0 && cleanup_state.load() == cleanups_not_started &&
      ending_is_deferred()) {
    deferred_signal = signal_number;
    alarm(kDeferredEndingSeconds);
    return;
  }
  end_by_signal(deferred_signal != 0 ? deferred_signal : signal_number);
}

// No point where the program may end came in time: it ends by the deferred signal without its
// ending work.
void on_deferred_ending_overdue(int) { end_by_signal(deferred_signal); }

void install_handlers() {
  std::atexit(run_cleanups_at_exit);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  // No other ending signal, nor Ctrl+Z, a continue or a resize, may interrupt the clean-ups.
  action.sa_mask = signals_to_hold();
  for (int signal_number : kEndingSignals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    // A signal the shell told the program to ignore (nohup, a background job) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void at_program_exit(void (*cleanup)()) {
  if (cleanup_count == 0) install_handlers();
  if (cleanup_count < kMaxCleanups) cleanups[cleanup_count++] = cleanup;
}

void run_exit_cleanups() {
  SignalsHeld held;
  if (cleanup_state.load() == cleanups_not_started && ending_is_deferred()) deferred_ending_work();
  run_or_await_cleanups();
}

void defer_ending_signals(bool (*deferring)(), void (*ending_work)()) {
  ending_deferred_while = deferring;
  deferred_ending_work = ending_work;
  struct sigaction action {};
  action.sa_handler = on_deferred_ending_overdue;
  action.sa_mask = signals_to_hold();
  sigaction(SIGALRM, &action, nullptr);
}

void end_if_signalled() {
  const int signal_number = deferred_signal;
  if (signal_number == 0) return;
  {
    // Neither the ending work nor the clean-ups are cut short by another signal; only the overdue
    // alarm ends them.
    SignalsHeld held;
    if (ending_is_deferred()) deferred_ending_work();
    alarm(0);
    run_or_await_cleanups();
  }
  end_by_signal(signal_number);
}

SignalsHeld::SignalsHeld() {
  const sigset_t signals = signals_to_hold();
  pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void assertion_failed(const char* condition, const char* module, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, module, line);
  std::fputs("Abnormal program termination\n", stderr);
  std::exit(3);
}

}  // namespace console
