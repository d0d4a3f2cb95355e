#include "terminal_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "runtime.h"

namespace console {
namespace {

// The key terminal's settings as the program found them, and its raw-mode settings. Kept at file
// scope because the signal handlers restore them.
struct termios original_settings;
struct termios raw_settings;
volatile sig_atomic_t terminal_saved = 0;
volatile sig_atomic_t raw_mode_on = 0;

void restore_key_terminal() {
  if (terminal_saved) tcsetattr(STDIN_FILENO, TCSANOW, &original_settings);
}

// The clean-up of every way out: raw mode stays off, even for a Ctrl+Z that comes after it.
void give_back_key_terminal() {
  raw_mode_on = 0;
  restore_key_terminal();
}

void enter_raw_mode() {
  // TCSANOW keeps keys typed ahead; TCSAFLUSH would throw them away.
  if (terminal_saved && raw_mode_on) tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
}

// The console window and what must be written there on the way out, for the exit clean-up.
volatile sig_atomic_t exit_screen_fd = -1;
const char* volatile screen_exit_sequence = nullptr;

// Writes the way out of the display (set_screen_exit_sequence) to the console window; true when
// there was one. Only async-signal-safe calls.
bool write_screen_exit_bytes() {
  const char* bytes = screen_exit_sequence;
  if (!bytes || exit_screen_fd < 0) return false;
  std::size_t length = 0;
  while (bytes[length]) ++length;
  ssize_t ignored = write(exit_screen_fd, bytes, length);
  static_cast<void>(ignored);
  return true;
}

void write_screen_exit_sequence() {
  if (write_screen_exit_bytes()) screen_exit_sequence = nullptr;
}

// What the terminal went through under the display, from the signal handlers, for the next wait
// for input to tell: the program was continued after the stop left the display's screen, or the
// terminal's window changed its size.
std::atomic<int> screen_continued{0};
std::atomic<int> screen_resized{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in signal handlers");

// Ctrl+Z: the terminal is given back while the program is stopped, the normal screen and the
// cursor with it; raw mode returns on continue, and the display is told to show itself again.
void on_stop_signal(int) {
  int saved_errno = errno;
  restore_key_terminal();
  const bool screen_left = write_screen_exit_bytes();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  // Continued.
  action.sa_handler = on_stop_signal;
  sigaction(SIGTSTP, &action, nullptr);
  enter_raw_mode();
  if (screen_left) screen_continued.store(1);
  errno = saved_errno;
}

void on_window_size_change(int) { screen_resized.store(1); }

// Sets `handler` for `signal_number`, unless the shell told the program to ignore that signal.
void handle_signal(int signal_number, void (*handler)(int), int flags) {
  struct sigaction previous {};
  sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// True when `descriptor` is our controlling terminal: a terminal tells its foreground process
// group only to a process whose controlling terminal it is.
bool is_controlling_terminal(int descriptor) { return tcgetpgrp(descriptor) >= 0; }

// True when both descriptors are terminals and the same one.
bool same_terminal_device(int a, int b) {
  struct stat sa {}, sb {};
  return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

}  // namespace

TerminalIo::TerminalIo() {
  int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    screen_fd_ = tty;
    own_screen_fd_ = true;
  }
  screen_is_terminal_ = isatty(screen_fd_);
  if (screen_is_terminal_) {
    exit_screen_fd = screen_fd_;
    at_program_exit(write_screen_exit_sequence);
    // Only the key wait's poll is to notice a resize; other calls go on as if none came.
    handle_signal(SIGWINCH, on_window_size_change, SA_RESTART);
  }
  keys_from_terminal_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &original_settings) == 0;
  if (screen_is_terminal_ || keys_from_terminal_) handle_signal(SIGTSTP, on_stop_signal, 0);
  if (!keys_from_terminal_) return;

  // The console window opened on /dev/tty is the controlling terminal, whose own device that
  // descriptor does not show; any other console window is a descriptor of the terminal itself.
  can_query_cursor_ = screen_is_terminal_ && (own_screen_fd_ ? is_controlling_terminal(STDIN_FILENO)
                                                             : same_terminal_device(STDIN_FILENO, screen_fd_));
  raw_settings = original_settings;
  raw_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw_settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw_settings.c_cc[VMIN] = 1;
  raw_settings.c_cc[VTIME] = 0;
  terminal_saved = 1;
  raw_mode_on = 1;
  at_program_exit(give_back_key_terminal);
  enter_raw_mode();
}

TerminalIo::~TerminalIo() {
  restore_terminal();
  write_screen_exit_sequence();
  exit_screen_fd = -1;
  if (own_screen_fd_) close(screen_fd_);
}

bool TerminalIo::window_size(int& columns, int& rows) const {
  struct winsize size {};
  if (!screen_is_terminal_ || ioctl(screen_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool TerminalIo::window_pixel_size(int& width, int& height) const {
  struct winsize size {};
  if (!screen_is_terminal_ || ioctl(screen_fd_, TIOCGWINSZ, &size) != 0 || size.ws_xpixel == 0 ||
      size.ws_ypixel == 0) {
    return false;
  }
  width = size.ws_xpixel;
  height = size.ws_ypixel;
  return true;
}

void set_screen_exit_sequence(const char* bytes) { screen_exit_sequence = bytes; }

void TerminalIo::write_screen(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(screen_fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the screen is gone (hung up); there is no one left to tell
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

InputStatus TerminalIo::read_input(std::string& out, int timeout_ms) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // A wait that may take time first lets the display show itself again.
    if (timeout_ms != 0) {
      if (screen_continued.exchange(0)) {
        screen_resized.store(0);
        return InputStatus::continued;
      }
      if (screen_resized.exchange(0)) return InputStatus::resized;
    }
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      wait = static_cast<int>(std::max<long>(0, left.count()));
    }
    struct pollfd input {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, wait);
    if (ready < 0) {
      // A signal whose ending was put off ends the program here, where a key is awaited.
      if (errno == EINTR) {
        end_if_signalled();
        continue;
      }
      return InputStatus::end;
    }
    if (ready == 0) return InputStatus::timeout;
    char buffer[4096];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      return InputStatus::bytes;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      end_if_signalled();
      continue;
    }
    return InputStatus::end;
  }
}

void TerminalIo::set_line_input(bool on) {
  if (!keys_from_terminal_) return;
  raw_mode_on = on ? 0 : 1;
  if (on) {
    restore_key_terminal();
  } else {
    enter_raw_mode();
  }
}

void TerminalIo::restore_terminal() {
  raw_mode_on = 0;
  restore_key_terminal();
}

}  // namespace console
