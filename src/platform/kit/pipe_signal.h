// SIGPIPE held back around writes to a pipe, a socket or a scheduler's connection, so that a
// reader that goes away fails the job (EPIPE) instead of ending the program.
#pragma once

#include <csignal>
#include <cerrno>
#include <ctime>

// While it lives, SIGPIPE is blocked in the calling thread; a SIGPIPE raised meanwhile is taken
// back when it ends, one that was already pending stays.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalHeld() {
    const int saved_errno = errno;
    if (!already_pending_) {
      const timespec no_wait{};
      while (sigtimedwait(&pipe_signal_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved_errno;
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_signal_{}, previous_{};
  bool already_pending_ = false;
};
