#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace rize_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the harness sleeps between checks for a child's exit once nothing else can wake it.
constexpr milliseconds exit_check_interval{5};

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("rize_test: " + what + ": " + std::strerror(errno));
}

// Milliseconds left until `deadline` (0 once it has passed), as poll() wants them.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Closes its file descriptor when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

void set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl(O_NONBLOCK)");
}

void set_close_on_exec(int fd) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) fail("fcntl(FD_CLOEXEC)");
}

// A pipe whose ends are not inherited by programs started elsewhere in the test process.
std::pair<UniqueFd, UniqueFd> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) < 0) fail("pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Writing keys to a program that has closed its standard input must give EPIPE, not kill the test.
void ignore_broken_pipe_signal() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
  }
}

std::string_view variable_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// What every run starts from, so that no run prints on the ports or CUPS queues of the person who
// runs the tests: no port variables, no ports file (a folder that does not exist) and no scheduler
// (a socket that does not exist). A test that wants them sets them.
const std::vector<std::string> kNoPrintersOfTheUser = {
    "RIZE_LPT1", "RIZE_LPT2", "RIZE_COM1", "RIZE_COM2", "XDG_CONFIG_HOME=/nonexistent/rize-tests/config",
    "CUPS_SERVER=/nonexistent/rize-tests/cups.sock"};

// The inherited environment with `changes` applied in order: "NAME=value" adds or replaces NAME,
// a bare "NAME" removes it.
std::vector<std::string> compose_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) result.emplace_back(*entry);
  std::vector<std::string> all_changes = kNoPrintersOfTheUser;
  all_changes.insert(all_changes.end(), changes.begin(), changes.end());
  for (const std::string& change : all_changes) {
    const std::string_view name = variable_name(change);
    std::erase_if(result, [&](const std::string& entry) { return variable_name(entry) == name; });
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}

// Everything a child needs, prepared before fork() so that the child only makes system calls.
struct SpawnRequest {
  std::string program;
  std::vector<std::string> argv;         // argv[0] included
  std::vector<std::string> environment;  // the complete environment
  std::string working_directory;         // empty: stay where the test is
  int standard_input = -1;               // descriptors placed on 0, 1 and 2 in the child
  int standard_output = -1;
  int standard_error = -1;
  bool controlling_terminal = false;     // make standard_input (a pty slave) the controlling terminal
};

// Writes a message to the child's standard error and ends it the way a shell reports "cannot run".
[[noreturn]] void child_fail(const std::string& message) {
  const ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  _exit(127);
}

// Starts the child described by `request` in a new session (so it leads its own process group).
pid_t spawn(const SpawnRequest& request) {
  std::vector<char*> argv;
  for (const std::string& argument : request.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string exec_failed = "rize_test: cannot execute " + request.program + "\n";
  const std::string chdir_failed = "rize_test: cannot change to directory " + request.working_directory + "\n";
  const std::string setup_failed = "rize_test: cannot set up the child process for " + request.program + "\n";
  const long max_fd = std::min<long>(sysconf(_SC_OPEN_MAX) > 0 ? sysconf(_SC_OPEN_MAX) : 1024, 65536);

  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid > 0) return pid;

  // In the child: only async-signal-safe calls from here on.
  // Ignored signals would stay ignored across exec (the harness ignores SIGPIPE), so reset them all.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) sigaction(signal_number, &default_action, nullptr);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigprocmask(SIG_SETMASK, &empty_mask, nullptr);

  if (setsid() < 0) child_fail(setup_failed);
  // Move the three sources above 2 first, so placing one cannot overwrite another.
  const int in = fcntl(request.standard_input, F_DUPFD, 3);
  const int out = fcntl(request.standard_output, F_DUPFD, 3);
  const int err = fcntl(request.standard_error, F_DUPFD, 3);
  if (in < 0 || out < 0 || err < 0) child_fail(setup_failed);
  if (request.controlling_terminal && ioctl(in, TIOCSCTTY, 0) < 0) child_fail(setup_failed);
  if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
    child_fail(setup_failed);
  if (close_range(3, ~0U, 0) < 0) {
    for (long fd = 3; fd < max_fd; ++fd) ::close(static_cast<int>(fd));
  }
  if (!request.working_directory.empty() && chdir(request.working_directory.c_str()) < 0) child_fail(chdir_failed);
  execve(request.program.c_str(), argv.data(), envp.data());
  child_fail(exec_failed);
}

// True once the child has exited; it is left a zombie, so its pid (and process group id) stays
// reserved until it is reaped.
bool has_exited(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// Kills what is left of the child's process group (and the child itself, in case it has not reached
// setsid() yet), then reaps the child. Returns its wait status, and its peak resident memory in
// `peak_memory_kb`.
int kill_and_reap(pid_t pid, long& peak_memory_kb) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  peak_memory_kb = usage.ru_maxrss;
  return status;
}

void record_status(int status, ProgramResult& result) {
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

// Appends what `fd` has to `sink` without blocking. Returns false once the writer side has closed.
bool read_into(int fd, std::string& sink) {
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      sink.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Feeds `keys` to `input` (if open) and reads `output` and `error` until the child has exited and
// both output pipes are closed, or until `deadline`. Always reaps the child.
ProgramResult supervise(pid_t pid, UniqueFd input, std::string_view keys, UniqueFd output, UniqueFd error,
                        Clock::time_point deadline) {
  ProgramResult result;
  std::size_t written = 0;
  if (input.open() && keys.empty()) input.reset();

  while (true) {
    const bool outputs_open = output.open() || error.open();
    if (!outputs_open && has_exited(pid)) break;
    if (Clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }

    pollfd fds[3];
    nfds_t count = 0;
    auto watch = [&](const UniqueFd& fd, short events) -> pollfd* {
      if (!fd.open()) return nullptr;
      fds[count] = pollfd{fd.get(), events, 0};
      return &fds[count++];
    };
    pollfd* input_poll = watch(input, POLLOUT);
    pollfd* output_poll = watch(output, POLLIN);
    pollfd* error_poll = watch(error, POLLIN);
    // With both outputs closed, only the child's exit is left to wait for, and poll() cannot see it.
    const int timeout = outputs_open ? remaining_ms(deadline)
                                     : std::min(remaining_ms(deadline), static_cast<int>(exit_check_interval.count()));
    const int ready = poll(fds, count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }

    if (input_poll != nullptr && input_poll->revents != 0) {
      // POLLERR/POLLHUP: the program closed its standard input, so the remaining keys are dropped.
      bool close_input = (input_poll->revents & (POLLERR | POLLHUP)) != 0;
      while (!close_input && written < keys.size()) {
        const ssize_t sent = ::write(input.get(), keys.data() + written, keys.size() - written);
        if (sent > 0) {
          written += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
          continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          break;
        } else {
          close_input = true;  // EPIPE or another error: the program will not get more keys
        }
      }
      if (close_input || written == keys.size()) input.reset();
    }
    if (output_poll != nullptr && output_poll->revents != 0 && !read_into(output.get(), result.standard_output))
      output.reset();
    if (error_poll != nullptr && error_poll->revents != 0 && !read_into(error.get(), result.standard_error))
      error.reset();
  }

  input.reset();
  record_status(kill_and_reap(pid, result.peak_memory_kb), result);
  // Whatever was written just before the kill is still in the pipes.
  if (output.open()) read_into(output.get(), result.standard_output);
  if (error.open()) read_into(error.get(), result.standard_error);
  return result;
}

// The path of stty, which is in /bin or /usr/bin on the systems the tests run on.
std::string stty_path() {
  for (const char* candidate : {"/bin/stty", "/usr/bin/stty"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  errno = ENOENT;
  fail("cannot find stty");
}

}  // namespace

ProgramResult run_program(const std::string& program, const RunOptions& options) {
  ignore_broken_pipe_signal();
  const auto deadline = Clock::now() + options.time_limit;
  auto [input_read, input_write] = make_pipe();
  auto [output_read, output_write] = make_pipe();
  auto [error_read, error_write] = make_pipe();
  set_nonblocking(input_write.get());
  set_nonblocking(output_read.get());
  set_nonblocking(error_read.get());

  SpawnRequest request;
  request.program = program;
  request.argv.push_back(options.argv0.value_or(program));
  request.argv.insert(request.argv.end(), options.arguments.begin(), options.arguments.end());
  request.environment = compose_environment(options.environment);
  request.working_directory = options.working_directory;
  request.standard_input = input_read.get();
  request.standard_output = output_write.get();
  request.standard_error = error_write.get();
  const pid_t pid = spawn(request);

  // The child has its own copies; the harness must drop these so it sees end-of-file on the outputs.
  input_read.reset();
  output_write.reset();
  error_write.reset();
  return supervise(pid, std::move(input_write), options.keys, std::move(output_read), std::move(error_read),
                   deadline);
}

// ---------------------------------------------------------------------------------------------
// CursorTracker

CursorTracker::CursorTracker(unsigned short rows, unsigned short columns)
    : rows_(std::max<int>(rows, 1)), columns_(std::max<int>(columns, 1)) {}

void CursorTracker::resize(unsigned short rows, unsigned short columns) {
  rows_ = std::max<int>(rows, 1);
  columns_ = std::max<int>(columns, 1);
  row_ = std::min(row_, rows_);
  column_ = std::min(column_, columns_);
  wrap_pending_ = false;
}

std::string CursorTracker::feed(std::string_view bytes) {
  std::string replies;
  for (const char signed_byte : bytes) {
    const auto byte = static_cast<unsigned char>(signed_byte);
    // A byte that ends a string sequence abnormally starts over in the escape state.
    bool again = true;
    while (again) {
      again = false;
      switch (state_) {
        case State::ground:
          if (byte == 0x1B) {
            state_ = State::escape;
          } else if (byte < 0x20 || byte == 0x7F) {
            control(byte);
          } else if (byte < 0x80 || byte > 0xBF) {
            print();
          }
          break;
        case State::escape:
          if (byte == '[') {
            state_ = State::csi;
            parameters_.clear();
            csi_intermediate_ = false;
          } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
            state_ = State::string;
            string_ends_on_bel_ = byte == ']';
          } else if (byte >= 0x20 && byte <= 0x2F) {
            state_ = State::escape_intermediate;
          } else if (byte == 0x1B) {
            // a new escape sequence starts
          } else if (byte < 0x20) {
            control(byte);
          } else {
            state_ = State::ground;  // a two-byte escape such as ESC 7 or ESC =
          }
          break;
        case State::escape_intermediate:
          if (byte == 0x1B) {
            state_ = State::escape;
          } else if (byte < 0x20) {
            control(byte);
          } else if (byte > 0x2F) {
            state_ = State::ground;  // such as the B of ESC ( B
          }
          break;
        case State::csi:
          if (byte == 0x1B) {
            state_ = State::escape;
          } else if (byte < 0x20) {
            control(byte);  // terminals carry out control bytes inside a sequence
          } else if (byte <= 0x2F) {
            csi_intermediate_ = true;
          } else if (byte <= 0x3F) {
            parameters_.push_back(static_cast<char>(byte));
          } else if (byte <= 0x7E) {
            state_ = State::ground;
            finish_csi(byte, replies);
          }
          break;
        case State::string:
          if (byte == 0x1B) {
            state_ = State::string_escape;
          } else if (byte == 0x07 && string_ends_on_bel_) {
            state_ = State::ground;
          }
          break;
        case State::string_escape:
          if (byte == '\\') {
            state_ = State::ground;
          } else {
            state_ = State::escape;
            again = true;
          }
          break;
      }
    }
  }
  return replies;
}

void CursorTracker::control(unsigned char byte) {
  switch (byte) {
    case '\r':
      column_ = 1;
      wrap_pending_ = false;
      break;
    case '\n':
      column_ = 1;
      wrap_pending_ = false;
      line_feed();
      break;
    case '\b':
      wrap_pending_ = false;
      if (column_ > 1) --column_;
      break;
    case '\t':
      if (!wrap_pending_) column_ = std::min(columns_, ((column_ - 1) / 8 + 1) * 8 + 1);
      break;
    default:
      break;  // BEL and the other control bytes do not move the cursor
  }
}

void CursorTracker::print() {
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 1;
    line_feed();
  }
  if (column_ < columns_) {
    ++column_;
  } else {
    wrap_pending_ = true;
  }
}

void CursorTracker::line_feed() {
  if (row_ < rows_) ++row_;
}

void CursorTracker::finish_csi(unsigned char final_byte, std::string& replies) {
  if (csi_intermediate_) return;
  if (final_byte == 'n' && parameters_ == "6") {
    replies += "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "R";
    return;
  }
  if (auto answer = answers_.find(parameters_ + static_cast<char>(final_byte)); answer != answers_.end()) {
    replies += answer->second;
    return;
  }
  if (final_byte != 'H' && final_byte != 'f') return;
  // Private sequences (parameters starting with < = > ?) are not cursor moves.
  if (!parameters_.empty() && parameters_.front() >= '<') return;
  int values[2] = {0, 0};
  std::size_t index = 0;
  for (const char c : parameters_) {
    if (c == ';') {
      if (++index == 2) break;
    } else if (c >= '0' && c <= '9') {
      values[index] = std::min(values[index] * 10 + (c - '0'), 100000);
    }
  }
  row_ = std::clamp(values[0], 1, rows_);
  column_ = std::clamp(values[1], 1, columns_);
  wrap_pending_ = false;
}

// ---------------------------------------------------------------------------------------------
// PtySession

PtySession::PtySession(const std::string& program, const PtyOptions& options)
    : answer_cursor_queries_(options.answer_cursor_queries), tracker_(options.rows, options.columns) {
  tracker_.answer_requests(options.terminal_answers);
  ignore_broken_pipe_signal();
  winsize size{};
  size.ws_row = options.rows;
  size.ws_col = options.columns;
  // nullptr line settings: the kernel's defaults, which are those of a freshly opened terminal.
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) < 0) fail("openpty");
  UniqueFd master_guard(master_);
  UniqueFd slave_guard(slave_);
  set_close_on_exec(master_);
  set_close_on_exec(slave_);
  set_nonblocking(master_);

  std::vector<std::string> changes{"TERM=xterm"};
  changes.insert(changes.end(), options.environment.begin(), options.environment.end());

  SpawnRequest request;
  request.program = program;
  request.argv.push_back(program);
  request.argv.insert(request.argv.end(), options.arguments.begin(), options.arguments.end());
  request.environment = compose_environment(changes);
  request.working_directory = options.working_directory;
  request.standard_input = slave_;
  request.standard_output = slave_;
  request.standard_error = slave_;
  request.controlling_terminal = true;
  pid_ = spawn(request);
  master_guard.release();
  slave_guard.release();
}

PtySession::~PtySession() {
  long unused_peak = 0;
  if (!reaped_) kill_and_reap(pid_, unused_peak);
  ::close(master_);
  ::close(slave_);
}

void PtySession::flush_input() {
  while (!pending_input_.empty()) {
    const ssize_t sent = ::write(master_, pending_input_.data(), pending_input_.size());
    if (sent > 0) {
      pending_input_.erase(0, static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the terminal takes no more now (EAGAIN); try again on the next read
    }
  }
}

bool PtySession::read_available() {
  bool any = false;
  char buffer[4096];
  while (true) {
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // EAGAIN: nothing more now
    any = true;
    const std::string_view chunk(buffer, static_cast<std::size_t>(count));
    output_.append(chunk);
    const std::string replies = tracker_.feed(chunk);
    if (answer_cursor_queries_) pending_input_ += replies;
  }
  flush_input();
  return any;
}

bool PtySession::pump(milliseconds timeout) {
  pollfd fd{master_, static_cast<short>(POLLIN | (pending_input_.empty() ? 0 : POLLOUT)), 0};
  const int ready = poll(&fd, 1, static_cast<int>(std::max<milliseconds::rep>(timeout.count(), 0)));
  if (ready < 0 && errno != EINTR) fail("poll");
  return read_available();
}

bool PtySession::program_has_ended() const { return reaped_ || has_exited(pid_); }

void PtySession::send(std::string_view bytes) {
  pending_input_.append(bytes);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  flush_input();
  while (!pending_input_.empty() && Clock::now() < deadline && !program_has_ended())
    pump(std::min(milliseconds(remaining_ms(deadline)), milliseconds(50)));
}

bool PtySession::wait_for(std::string_view text, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::size_t search_from = read_mark_;
  while (true) {
    const std::size_t found = output_.find(text, search_from);
    if (found != std::string::npos) {
      read_mark_ = found + text.size();
      return true;
    }
    // A match can only start among the last text.size() - 1 bytes or in bytes still to come.
    if (output_.size() >= text.size()) search_from = std::max(read_mark_, output_.size() - text.size() + 1);
    if (Clock::now() >= deadline) return false;
    if (program_has_ended()) {
      // Its last output may not have been read yet; after that nothing more can come.
      if (!read_available()) return false;
      continue;
    }
    // Short polls, so that the program's end is noticed even when it writes nothing more.
    pump(std::min(milliseconds(remaining_ms(deadline)), milliseconds(50)));
  }
}

void PtySession::drain(milliseconds quiet, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto quiet_until = Clock::now() + quiet;
  while (true) {
    const auto now = Clock::now();
    if (now >= quiet_until || now >= deadline) return;
    if (pump(milliseconds(std::min(remaining_ms(quiet_until), remaining_ms(deadline))))) {
      quiet_until = Clock::now() + quiet;
    }
  }
}

std::string PtySession::terminal_settings() const {
  auto [output_read, output_write] = make_pipe();
  auto [error_read, error_write] = make_pipe();
  set_nonblocking(output_read.get());
  set_nonblocking(error_read.get());

  SpawnRequest request;
  request.program = stty_path();
  request.argv = {request.program, "-g"};
  request.environment = compose_environment({});
  request.standard_input = slave_;  // stty reads the settings of its standard input
  request.standard_output = output_write.get();
  request.standard_error = error_write.get();
  const pid_t pid = spawn(request);
  output_write.reset();
  error_write.reset();
  ProgramResult result = supervise(pid, UniqueFd(), {}, std::move(output_read), std::move(error_read),
                                   Clock::now() + std::chrono::seconds(10));
  if (result.exit_status != 0) {
    throw std::runtime_error("rize_test: stty -g failed: " + result.standard_error);
  }
  std::string settings = std::move(result.standard_output);
  while (!settings.empty() && (settings.back() == '\n' || settings.back() == '\r')) settings.pop_back();
  return settings;
}

void PtySession::resize(unsigned short rows, unsigned short columns) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) fail("cannot resize the terminal");
  tracker_.resize(rows, columns);
}

void PtySession::send_signal(int signal) {
  if (!reaped_) kill(pid_, signal);
}

void PtySession::reap() {
  record_status(kill_and_reap(pid_, result_.peak_memory_kb), result_);
  reaped_ = true;
}

ProgramResult PtySession::wait_exit(milliseconds limit) {
  if (reaped_) return result_;
  const auto deadline = Clock::now() + limit;
  while (!has_exited(pid_)) {
    if (Clock::now() >= deadline) {
      result_.timed_out = true;
      break;
    }
    // Keeps reading (and answering queries), which a program blocked on a full terminal needs.
    pump(std::min(milliseconds(remaining_ms(deadline)), exit_check_interval * 4));
  }
  // The last output is still readable, since the harness holds the slave side open.
  read_available();
  reap();
  read_available();
  result_.standard_output = output_;
  return result_;
}

ProgramResult PtySession::press_until_exit(std::string_view key, milliseconds every, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!has_exited(pid_) && Clock::now() < deadline) {
    send(key);
    const auto next = std::min(Clock::now() + every, deadline);
    while (!has_exited(pid_) && Clock::now() < next) pump(std::min(milliseconds(remaining_ms(next)), exit_check_interval));
  }
  return wait_exit(milliseconds(remaining_ms(deadline)));
}

}  // namespace rize_test
