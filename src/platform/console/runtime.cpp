#include "runtime.h"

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
std::atomic<bool> cleanups_ran{false};

void run_cleanups_at_exit() { run_exit_cleanups(); }

void on_fatal_signal(int signal_number) {
  run_exit_cleanups();
  // Ends the program by the signal itself, so that the shell sees why it ended.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_handlers() {
  std::atexit(run_cleanups_at_exit);
  // A broken pipe on an output and an abort end the program too; the terminal is given back first.
  constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  // No other ending signal, nor Ctrl+Z, may interrupt the clean-ups.
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
  sigaddset(&action.sa_mask, SIGTSTP);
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
  if (cleanups_ran.exchange(true)) return;
  for (std::size_t i = cleanup_count; i > 0; --i) cleanups[i - 1]();
}

void assertion_failed(const char* condition, const char* module, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, module, line);
  std::fputs("Abnormal program termination\n", stderr);
  std::exit(3);
}

}  // namespace console
