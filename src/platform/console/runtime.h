// The program's run-time exits: the assertion failure and the clean-ups that every way out runs.
#pragma once

namespace console {

// Registers a clean-up that runs once on every way out of the program: normal end, exit(), and the
// signals SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGABRT. It may run inside a signal handler, so it must only
// use async-signal-safe calls (write, tcsetattr). At most 8 clean-ups; they run newest first.
void at_program_exit(void (*cleanup)());

// Runs the registered clean-ups now (each at most once).
void run_exit_cleanups();

// Writes "Assertion failed: CONDITION, file MODULE, line LINE" and "Abnormal program termination"
// on standard error and ends the program with status 3.
[[noreturn]] void assertion_failed(const char* condition, const char* module, int line);

}  // namespace console

// Checks a condition that a correct set-up never breaks; the module name and line number are the
// ones the program's assertion messages give.
#define RIZE_ASSERT(condition, module, line) \
  ((condition) ? static_cast<void>(0) : ::console::assertion_failed(#condition, module, line))
