// The program's run-time exits: the assertion failure and the clean-ups that every way out runs.
#pragma once

#include <signal.h>

namespace console {

// Registers a clean-up that runs once on every way out of the program: normal end, exit(), and the
// signals SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGABRT. It may run inside a signal handler, so it must only
// use async-signal-safe calls (write, tcsetattr). At most 8 clean-ups; they run newest first.
// Once they have begun, no signal ends the program before they are all done.
void at_program_exit(void (*cleanup)());

// Runs the registered clean-ups now (each at most once), after the ending work of
// defer_ending_signals when it is due. An ending signal that comes meanwhile waits until they are
// done, then ends the program.
void run_exit_cleanups();

// While `deferring()` holds (it is asked in the signal handler, so it must be async-signal-safe),
// an ending signal does not end the program in its handler: the handler notes it, and the program
// ends by it at its next point where it may (end_if_signalled: the console's key reads and key
// tests), after `ending_work` has run there in the program's own context, where it may call any
// library (a CUPS job is cancelled so). `ending_work` also runs on exit() while `deferring()`
// holds. When no such point comes within kDeferredEndingSeconds, or a second ending signal comes,
// the program ends the usual way at once.
inline constexpr unsigned kDeferredEndingSeconds = 10;
void defer_ending_signals(bool (*deferring)(), void (*ending_work)());

// Where the program may end: when an ending signal was deferred, runs the ending work and ends the
// program by that signal.
void end_if_signalled();

// Holds the ending signals, Ctrl+Z, SIGCONT and SIGWINCH in the calling thread while it lives, and
// takes those that came meanwhile when it ends. A library call that may start threads (SDL,
// libsixel) runs under one: its threads inherit the signals held, so that the
// signals only ever reach the program's own thread and its handlers.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Writes "Assertion failed: CONDITION, file MODULE, line LINE" and "Abnormal program termination"
// on standard error and ends the program with status 3.
[[noreturn]] void assertion_failed(const char* condition, const char* module, int line);

}  // namespace console

// Checks a condition that a correct set-up never breaks; the module name and line number are the
// ones the program's assertion messages give.
#define RIZE_ASSERT(condition, module, line) \
  ((condition) ? static_cast<void>(0) : ::console::assertion_failed(#condition, module, line))
