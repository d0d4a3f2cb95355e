// Runs a program end to end for tests: either with a key script on a standard-input pipe and its
// output captured, or on a pseudo-terminal that is its controlling terminal.
//
// Every wait here has a deadline, so a misbehaving program makes a test fail, never hang.
// The first call into this library sets SIGPIPE to "ignore" in the test process (when it is at its
// default), so that writing keys to a program that has stopped reading cannot kill the test.
// Children get default signal dispositions and an empty signal mask again before they start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rize_test {

struct ProgramResult {
  std::string standard_output;
  std::string standard_error;
  int exit_status = -1;    // exit code when the program exited; -1 otherwise
  int signal = 0;          // signal number when the program was killed by a signal
  bool timed_out = false;  // the time limit passed and the program was killed
  long peak_memory_kb = 0;  // the largest resident set, in KiB, of the program (or of a child it waited for)
};

struct RunOptions {
  std::vector<std::string> arguments;          // argv[1..]
  std::string keys;                            // bytes written to standard input; then standard input is closed
  std::string working_directory;               // empty: the test's current directory
  std::chrono::milliseconds time_limit{20000};
  // Extra "NAME=value" entries added to (or replacing in) the inherited environment.
  // An entry without '=' ("NAME") removes that variable instead.
  std::vector<std::string> environment;
  std::optional<std::string> argv0;            // what argv[0] holds; default: the program path
};

// Runs `program` (a path; PATH is not searched) and returns what it wrote and how it ended.
//
// The child calls setsid(), so it has no controlling terminal and leads its own process group.
// Standard input is a pipe fed with options.keys without blocking the harness (a program that never
// reads cannot deadlock it); it is closed once all keys are written, or when the program closes it.
// Standard output and standard error are captured separately and read concurrently, so large output
// never deadlocks. The run ends when the program has exited and both output pipes are closed.
// If options.time_limit passes first, the process group gets SIGKILL and timed_out is set.
// On return nothing is left of the program's process group: it gets SIGKILL before the program is reaped.
// A program that cannot be started (missing file, bad working directory) exits with status 127 and
// a message on standard error.
ProgramResult run_program(const std::string& program, const RunOptions& options);

// Follows terminal output to know where the cursor is, and answers cursor-position queries.
//
// Rows and columns count from 1. Printable bytes advance the column (UTF-8 continuation bytes
// 0x80-0xBF do not count). Writing in the last column leaves the cursor there with a wrap pending,
// as xterm does; the next printable byte then goes to column 1 of the next row. CR goes to column 1;
// LF goes down a row and to column 1 (the pty turns LF into CR LF); BS moves left unless at column 1;
// TAB moves to the next stop at 9, 17, 25, ... (at most the last column). Rows stop at the last one
// (the screen scrolls). ESC[H, ESC[row;colH and ESC[row;colf move the cursor (clamped to the screen);
// every other escape sequence (CSI, OSC ended by BEL or ESC \, DCS/APC/PM/SOS ended by ESC \, and
// two-byte escapes) is skipped without moving, so ESC[2J and ESC[K keep the position.
class CursorTracker {
 public:
  CursorTracker(unsigned short rows, unsigned short columns);

  // Follows `bytes` (a sequence may be split across calls). Returns the replies "ESC[row;colR" to
  // every ESC[6n completed in them, in order, each giving the position at the point of its query,
  // and the answers given to answer_requests for the other requests among them.
  std::string feed(std::string_view bytes);

  // Answers each request ESC [ key (its parameters and final byte: "c", "16t") with its value.
  void answer_requests(std::map<std::string, std::string> answers) { answers_ = std::move(answers); }

  int row() const { return row_; }
  int column() const { return column_; }

  // The screen is now `rows` x `columns`; the cursor stays where it is, kept on the screen.
  void resize(unsigned short rows, unsigned short columns);

 private:
  enum class State { ground, escape, escape_intermediate, csi, string, string_escape };

  void control(unsigned char byte);
  void print();
  void line_feed();
  void finish_csi(unsigned char final_byte, std::string& replies);

  int rows_;
  int columns_;
  int row_ = 1;
  int column_ = 1;
  bool wrap_pending_ = false;
  State state_ = State::ground;
  std::string parameters_;           // parameter bytes of the CSI sequence being read
  bool csi_intermediate_ = false;    // the CSI sequence being read has intermediate bytes
  bool string_ends_on_bel_ = false;  // the string being skipped is an OSC, which BEL also ends
  std::map<std::string, std::string> answers_;
};

struct PtyOptions {
  std::vector<std::string> arguments;          // argv[1..]; argv[0] is the program path
  std::string working_directory;               // empty: the test's current directory
  // Extra NAME=value entries as for RunOptions; TERM is set to "xterm" unless given here.
  std::vector<std::string> environment;
  unsigned short rows = 25, columns = 80;      // window size of the terminal
  bool answer_cursor_queries = true;           // reply to ESC[6n like a terminal would (see CursorTracker)
  // More requests the terminal answers while answer_cursor_queries is on, as CursorTracker's
  // answer_requests takes them: {"c", "\x1b[?63;1;2;4c"} answers the device attributes request as
  // a sixel terminal does.
  std::map<std::string, std::string> terminal_answers;
};

// A program running on a pseudo-terminal that is its controlling terminal, for what only a terminal
// shows. The terminal starts with the default line settings (canonical input, echo on, LF output as
// CR LF). The harness keeps the slave side open for the whole session, so the terminal's settings can
// still be read after the program has ended. Throws std::runtime_error when the terminal or the
// child process cannot be created.
// Piped keys that end a run after its title, with no display: 0 chooses no printer, one key answers
// the graphics error, the next closes the graph.
inline constexpr char kKeysClosingTheGraph[] = "0  ";

class PtySession {
 public:
  PtySession(const std::string& program, const PtyOptions& options);
  ~PtySession();  // kills the program (SIGKILL to its process group) if still running, reaps it, closes fds
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types `bytes` on the terminal's keyboard. Waits up to 5 s for them to be taken (reading output
  // meanwhile); what the terminal does not take by then is delivered during later reads.
  void send(std::string_view bytes);

  // Reads the terminal's output until `text` has appeared after the current read mark, or the limit
  // passes, or the program has ended without writing it. Returns true when found; the read mark then
  // moves just past the match.
  bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Reads until there has been no new output for `quiet`, or `limit` has passed overall
  // (to collect output that has no marker).
  void drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200),
             std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Everything the program wrote so far (raw bytes, escape sequences included).
  const std::string& output() const { return output_; }

  // The output of `stty -g` run on the terminal's slave side, trailing newline removed. Works after the
  // program has ended too. Throws std::runtime_error when stty fails.
  std::string terminal_settings() const;

  // Gives the terminal's window a new size; the kernel tells the terminal's foreground process group
  // by SIGWINCH.
  void resize(unsigned short rows, unsigned short columns);

  // kill(pid(), signal); does nothing once wait_exit has reaped the program.
  void send_signal(int signal);
  pid_t pid() const { return pid_; }

  // Waits for the program to end while still reading (and answering) its output; returns its status.
  // standard_output holds everything written to the terminal; standard_error stays empty, since both
  // go to the terminal. When the limit passes, the program's process group gets SIGKILL and timed_out
  // is set. Later calls return the same result.
  ProgramResult wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Types `key` again every `every` until the program ends (or `limit` passes), then as wait_exit:
  // for a last key that the program only takes once it has dropped the keys typed ahead of it.
  ProgramResult press_until_exit(std::string_view key, std::chrono::milliseconds every = std::chrono::milliseconds(300),
                                 std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  bool read_available();                           // reads all output there is now; true if any came
  bool pump(std::chrono::milliseconds timeout);    // waits up to `timeout` for output, then reads it
  void flush_input();                              // writes queued keys and replies as far as possible
  bool program_has_ended() const;                  // exited, whether reaped yet or not
  void reap();                                     // kills what is left of the program, records its status

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  bool answer_cursor_queries_;
  CursorTracker tracker_;
  std::string output_;
  std::size_t read_mark_ = 0;
  std::string pending_input_;  // keys and query replies not yet taken by the terminal
  bool reaped_ = false;
  ProgramResult result_;
};

}  // namespace rize_test
