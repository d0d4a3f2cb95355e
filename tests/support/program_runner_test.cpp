// Tests of the program runner against standard system programs (sh, cat, stty, sleep).
#include "program_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using rize_test::CursorTracker;
using rize_test::ProgramResult;
using rize_test::PtyOptions;
using rize_test::PtySession;
using rize_test::run_program;
using rize_test::RunOptions;

// A full path, since run_program does not search PATH. Argv0IsTheProgramPathUnlessGiven also
// expects this exact text back as $0.
const std::string shell = "/bin/sh";

// Puts the script behind -c as argv[1] and argv[2]. Keys, time limit, directory and environment
// keep their defaults until the calling test sets them on the returned copy.
RunOptions shell_script(const std::string& script) {
  RunOptions options;
  options.arguments = {"-c", script};
  return options;
}

// The terminal counterpart of shell_script: the session gets a 25 x 80 window and answers cursor
// queries unless the test changes the returned options.
PtyOptions pty_script(const std::string& script) {
  PtyOptions options;
  options.arguments = {"-c", script};
  return options;
}

// The fields of /proc/<pid>/stat that follow the command name: state, ppid, pgrp, session, tty_nr, ...
std::vector<std::string> stat_fields_after_name(const std::string& stat_line) {
  // The command name may itself hold spaces and parentheses, so the split starts after the last
  // ')'. For "12 (a) b) S 1 12" the fields are S, 1 and 12. Without any ')' rfind gives npos,
  // which plus 1 wraps to 0, and the whole line is split.
  std::istringstream rest(stat_line.substr(stat_line.rfind(')') + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// True when `pid` no longer runs: gone, or a zombie left for someone else to reap.
bool process_is_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // When the process does not exist the file does not open, so reading its first line fails as
  // well and one check covers both.
  if (!std::getline(stat, line)) return true;
  const std::vector<std::string> fields = stat_fields_after_name(line);
  // A line without fields counts as still running, so unexpected content makes a test fail instead
  // of pass.
  return !fields.empty() && fields[0] == "Z";
}

// Polls for up to 5 seconds, for processes the test did not start itself: after a SIGKILL they end
// a moment later, and another process reaps them.
bool becomes_gone(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!process_is_gone(pid)) {
    // The clock is looked at only after the process was seen running, so even an expired deadline
    // follows at least one real check.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The first line a program printed, as a process id.
pid_t first_line_as_pid(const std::string& output) {
  // Stopping at either CR or LF serves both kinds of output: a pipe gives "123\n", a terminal
  // "123\r\n". With no line end the whole text is taken, and text that does not start with a
  // number makes std::stol throw.
  return static_cast<pid_t>(std::stol(output.substr(0, output.find_first_of("\r\n"))));
}

// ---------------------------------------------------------------------------------------------
// run_program

TEST(RunProgram, CapturesEachStreamAndTheExitStatus) {
  // Status 7 differs both from success and from the -1 that exit_status holds by default, so it
  // can only come from the program.
  const ProgramResult result = run_program(shell, shell_script("printf out; printf err >&2; exit 7"));
  EXPECT_EQ(result.standard_output, "out");
  EXPECT_EQ(result.standard_error, "err");
  EXPECT_EQ(result.exit_status, 7);
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(result.timed_out);
}

TEST(RunProgram, KeysReachStandardInputByteForByteThenItIsClosed) {
  RunOptions options;
  // The s suffix makes a std::string of the full literal length. As a plain C string the keys
  // would end at the NUL and lose both it and the 0xff byte, which is not valid UTF-8 either.
  options.keys = "first line\nno newline at the end\0\xff"s;
  // cat only ends, with status 0, once it has read end-of-file.
  const ProgramResult result = run_program("/bin/cat", options);
  EXPECT_EQ(result.standard_output, options.keys);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(result.timed_out);
}

TEST(RunProgram, LargeTransfersDoNotDeadlock) {
  // 1 << 20 is 1048576 bytes, far more than a Linux pipe holds by default (64 KiB), so no transfer
  // here can complete unless the other side reads meanwhile.
  const std::string megabyte_of_keys(1 << 20, 'k');
  const std::string megabyte_of_zeros(1 << 20, '\0');
  struct Case {
    const char* name;
    std::string script;
    std::string keys;
    std::string expected_output;
    std::size_t expected_error_size;
  };
  // Each case blocks a different simple harness. The first blocks one that writes all keys before
  // reading, the second one that insists on delivering every key. The third fills standard output
  // and then standard error while the shell holds both open, so reading either one to its end
  // before the other would block.
  const Case cases[] = {
      {"keys echoed back while they are written", "cat", megabyte_of_keys, megabyte_of_keys, 0},
      {"keys never read", "sleep 0.2; printf done", megabyte_of_keys, "done", 0},
      {"a megabyte on each output",
       "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2", "", megabyte_of_zeros, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = shell_script(c.script);
    options.keys = c.keys;
    // A deadlock then shows up as timed_out and not as a test that hangs.
    options.time_limit = 15s;
    const ProgramResult result = run_program(shell, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    // Compared inside EXPECT_TRUE so that a failure prints a size and not two megabyte strings.
    EXPECT_TRUE(result.standard_output == c.expected_output) << "output size " << result.standard_output.size();
    EXPECT_EQ(result.standard_error.size(), c.expected_error_size);
  }
}

TEST(RunProgram, TimeLimitKillsTheWholeProcessGroup) {
  // The shell prints the background process id first and then waits, so it is still alive when the
  // limit passes and the id is already in the captured output.
  RunOptions options = shell_script("sleep 30 & echo $!; wait");
  options.time_limit = 500ms;
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult result = run_program(shell, options);
  // Well below the 30 seconds of the sleep, so the run cannot have ended by the sleep finishing on
  // its own.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.exit_status, -1);
  // The background sleep holds the output pipes too; it must not outlive the run.
  EXPECT_TRUE(becomes_gone(first_line_as_pid(result.standard_output)));
}

TEST(RunProgram, ReportsTheSignalThatEndedTheProgram) {
  // $$ is the shell itself, so the program is killed directly and the result carries a signal
  // number, not an exit code such as 128 + 15.
  const ProgramResult result = run_program(shell, shell_script("kill -TERM $$"));
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.exit_status, -1);
  EXPECT_FALSE(result.timed_out);
}

TEST(RunProgram, ProgramLeadsItsOwnSessionWithoutATerminal) {
  const ProgramResult result =
      run_program(shell, shell_script("read -r stat < /proc/self/stat; echo \"$$ $stat\"; exec 3</dev/tty"));
  // The redirection on exec comes last because its failure ends the shell with a nonzero status;
  // the stat line has been printed by then.
  EXPECT_NE(result.exit_status, 0) << "/dev/tty could be opened";
  const std::string pid = result.standard_output.substr(0, result.standard_output.find(' '));
  // The output reads "pid pid (sh) state ppid pgrp session tty_nr ...", so cutting after the last
  // ')' also drops the extra id in front. Since read is a shell builtin, /proc/self is the shell
  // and not a helper process.
  const std::vector<std::string> fields = stat_fields_after_name(result.standard_output);
  // Has to be an ASSERT: the checks below index up to fields[4].
  ASSERT_GE(fields.size(), 5u) << result.standard_output;
  EXPECT_EQ(fields[2], pid) << "process group";
  EXPECT_EQ(fields[3], pid) << "session";
  EXPECT_EQ(fields[4], "0") << "controlling terminal";
}

TEST(RunProgram, ProgramStartsWithNoSignalIgnoredOrBlocked) {
  // The harness itself ignores SIGPIPE; a program must not inherit that.
  const ProgramResult result = run_program(
      shell, shell_script("while read -r name mask; do case $name in SigIgn:|SigBlk:) printf '%s %s;' $name $mask;; "
                          "esac; done < /proc/self/status"));
  // Each mask is 16 hex digits with one bit per signal, and the kernel lists SigBlk before SigIgn.
  // An inherited ignored SIGPIPE, signal 13, would set bit 12 and show 0000000000001000.
  EXPECT_EQ(result.standard_output, "SigBlk: 0000000000000000;SigIgn: 0000000000000000;");
}

TEST(RunProgram, Argv0IsTheProgramPathUnlessGiven) {
  // Without a command name after the script, sh sets $0 to its own argv[0].
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, shell},
      {"renamed-shell", "renamed-shell"},
  };
  for (const auto& [argv0, expected] : cases) {
    RunOptions options = shell_script("printf %s \"$0\"");
    // Only the name changes: the file that runs is still the shell in both cases, otherwise
    // "renamed-shell" could not be started.
    options.argv0 = argv0;
    EXPECT_EQ(run_program(shell, options).standard_output, expected);
  }
}

TEST(RunProgram, EnvironmentChangesApplyToTheInheritedOneInTheGivenDirectory) {
  // Set in the test process itself, because the child's environment starts from the one it
  // inherits.
  ASSERT_EQ(setenv("RIZE_TEST_INHERITED", "kept", 1), 0);
  ASSERT_EQ(setenv("RIZE_TEST_REMOVED", "present", 1), 0);
  // ${NAME-unset} prints "unset" only for a variable that does not exist; one set to an empty
  // value would print nothing. Counting the HOME= lines of env shows that the entry was replaced
  // and not added a second time.
  RunOptions options = shell_script(
      "printf '%s|%s|%s|%s|%s|%s' \"$HOME\" \"$RIZE_TEST_ADDED\" \"$RIZE_TEST_INHERITED\" "
      "\"${RIZE_TEST_REMOVED-unset}\" \"$(env | grep -c '^HOME=')\" \"$(pwd -P)\"");
  options.environment = {"HOME=/nowhere", "RIZE_TEST_ADDED=new", "RIZE_TEST_REMOVED"};
  options.working_directory = "/";
  EXPECT_EQ(run_program(shell, options).standard_output, "/nowhere|new|kept|unset|1|/");
  // Later tests in this process would otherwise pass both variables on to their programs.
  unsetenv("RIZE_TEST_INHERITED");
  unsetenv("RIZE_TEST_REMOVED");
}

TEST(RunProgram, ProgramThatCannotStartEndsWithStatus127) {
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent/program", ""},
      {shell, "/nonexistent/directory"},
  };
  for (const auto& [program, directory] : cases) {
    SCOPED_TRACE(program + " in " + directory);
    // The script would succeed if it ran, so ignoring the bad directory would give status 0 and
    // not 127.
    RunOptions options = shell_script("exit 0");
    options.working_directory = directory;
    const ProgramResult result = run_program(program, options);
    EXPECT_EQ(result.exit_status, 127);
    EXPECT_NE(result.standard_error, "");
  }
}

// ---------------------------------------------------------------------------------------------
// CursorTracker, fed directly: the parts a terminal session cannot pin down

TEST(CursorTracker, AnswersOnlyPositionQueriesEvenWhenSplitAcrossReads) {
  CursorTracker tracker(25, 80);
  // "ab" puts the cursor in column 3. The query then arrives in four pieces, and only the final
  // "n" may bring the reply.
  EXPECT_EQ(tracker.feed("ab\x1b"), "");
  EXPECT_EQ(tracker.feed("["), "");
  EXPECT_EQ(tracker.feed("6"), "");
  EXPECT_EQ(tracker.feed("n"), "\x1b[1;3R");
  // Each answer gives the position at its own query; look-alike sequences get none.
  EXPECT_EQ(tracker.feed("\x1b[5n\x1b[?6n\x1b[ 6n\x1b[16nxy\x1b[6n"), "\x1b[1;5R");
}

// ---------------------------------------------------------------------------------------------
// PtySession

TEST(PtySession, ProgramRunsOnItsControllingTerminalOfTheGivenSize) {
  // The checks are chained with &&, so one failing stops the size line from being printed. Opening
  // /dev/tty succeeds only for a process that has a controlling terminal.
  PtyOptions options = pty_script(
      "test -t 0 && test -t 1 && test -t 2 && exec 3</dev/tty && "
      "printf 'size=%s dir=%s term=%s' \"$(stty size)\" \"$(pwd -P)\" \"$TERM\"");
  options.rows = 30;
  options.columns = 100;
  options.working_directory = "/";
  PtySession session(shell, options);
  const ProgramResult result = session.wait_exit();
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_NE(result.standard_output.find("size=30 100 dir=/ term=xterm"), std::string::npos) << result.standard_output;
  EXPECT_EQ(result.standard_error, "");
}

TEST(PtySession, GivenTermReplacesTheDefault) {
  PtyOptions options = pty_script("printf '[%s]' \"$TERM\"");
  options.environment = {"TERM=vt100"};
  PtySession session(shell, options);
  EXPECT_TRUE(session.wait_for("[vt100]")) << session.output();
}

TEST(PtySession, SentKeysArriveAsTypedAndAreEchoed) {
  PtySession session(shell, pty_script("read -r line; printf '<%s>' \"$line\""));
  // The line may be typed before the shell reads; the terminal keeps it. In canonical mode the
  // newline is what hands the line to the program.
  session.send("hello\n");
  EXPECT_TRUE(session.wait_for("<hello>")) << session.output();
  // Default settings: the terminal echoes the line, turning LF into CR LF.
  EXPECT_NE(session.output().find("hello\r\n<hello>"), std::string::npos) << session.output();
  EXPECT_EQ(session.wait_exit().exit_status, 0);
}

TEST(PtySession, WaitForMovesTheReadMarkPastEachMatch) {
  PtySession session(shell, pty_script("printf 'one two one'"));
  EXPECT_TRUE(session.wait_for("one"));
  EXPECT_TRUE(session.wait_for("one"));
  const auto start = std::chrono::steady_clock::now();
  // The first match ends at offset 3 and the second at 11, the end of the text, so nothing is left
  // to find. The call has to return because the program ended, well before its own limit of 10
  // seconds.
  EXPECT_FALSE(session.wait_for("one", 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the program's end was not noticed";
}

// The local-mode flags out of `stty -g` output (input:output:control:local:characters...).
tcflag_t local_flags(const std::string& settings) {
  std::istringstream fields(settings);
  std::string field;
  // Four reads leave the fourth field in `field`. From "4500:5:bf:8a3b:3" that is 8a3b, parsed as
  // hexadecimal; its last digit b has the Linux bits for ICANON (2) and ECHO (8) set.
  for (int index = 0; index < 4; ++index) std::getline(fields, field, ':');
  return static_cast<tcflag_t>(std::stoul(field, nullptr, 16));
}

TEST(PtySession, TerminalSettingsAreThoseOfTheTerminalEvenAfterTheProgramEnds) {
  // The read keeps the program waiting between its two stty calls, so the harness can look at the
  // settings before they change.
  PtySession session(shell, pty_script("stty -g; read -r x; stty raw -echo"));
  ASSERT_TRUE(session.wait_for("\r\n"));
  const std::string seen_by_program = session.output().substr(0, session.output().find("\r\n"));
  const std::string before = session.terminal_settings();
  EXPECT_EQ(before, seen_by_program);
  EXPECT_EQ(local_flags(before) & (ICANON | ECHO), tcflag_t{ICANON | ECHO});

  session.send("\n");
  // The program must have ended before the settings are read again; this makes sure its last stty
  // has run and that only the harness still holds the terminal.
  EXPECT_EQ(session.wait_exit().exit_status, 0);
  const std::string after = session.terminal_settings();
  EXPECT_NE(after, before);
  EXPECT_EQ(local_flags(after) & (ICANON | ECHO), tcflag_t{0});
}

// Prints $1, asks for the cursor position, and prints the reply it read from the terminal between
// REPLY: and :END. Waits at most $2 tenths of a second for the reply.
const char* const cursor_query_script =
    "stty -icanon -echo min 0 time \"$2\"; printf '%s' \"$1\"; printf '\\033[6n'; "
    "reply=$(dd bs=64 count=1 2>/dev/null); printf 'REPLY:%s:END' \"$reply\"";

std::string cursor_query_reply(PtySession& session) {
  // The message can never equal an expected reply, so a script that failed makes the comparison
  // fail and shows its output.
  if (!session.wait_for(":END")) return "no reply printed: " + session.output();
  const std::string& output = session.output();
  // The 6 is the length of "REPLY:". What lies between the markers is what the program received,
  // so an unanswered query gives an empty string.
  const std::size_t start = output.rfind("REPLY:") + 6;
  return output.substr(start, output.rfind(":END") - start);
}

TEST(PtySession, AnswersCursorQueriesWithTheTrackedPosition) {
  struct Case {
    const char* name;
    std::string printed;
    std::string expected;  // row;column
    unsigned short rows = 25, columns = 80;
  };
  // The expected column is where the next character would go: "hello" fills 1 to 5 and gives 6. In
  // "a\tb" the tab goes from 2 to 9 and b leaves 10; after eight digits the tab starts on stop 9
  // and goes to 17. With 10 columns, ten digits stay in column 10, then "a" wraps to row 2 and "b"
  // leaves column 3. Five lines on three rows end in row 3.
  const Case cases[] = {
      {"nothing printed", "", "1;1"},
      {"text", "hello", "1;6"},
      {"LF acts as CR LF", "ab\ncd", "2;3"},
      {"carriage return", "abc\rX", "1;2"},
      {"backspace", "abc\b\bX", "1;3"},
      {"backspace at column 1", "\bX", "1;2"},
      {"tab", "a\tb", "1;10"},
      {"tab from a stop", "12345678\tb", "1;18"},
      {"tab at most to the last column", "\t\t", "1;10", 25, 10},
      {"UTF-8 characters take one column", "\xc3\xa9\xe2\x82\xac" "x", "1;4"},
      {"screen clear keeps the position", "abc\x1b[2J", "1;4"},
      {"cursor home", "abc\x1b[H", "1;1"},
      {"cursor position with H", "\x1b[5;7Hxy", "5;9"},
      {"cursor position with f", "\x1b[3;4f", "3;4"},
      {"cursor position clamped to the screen", "\x1b[999;999H", "25;80"},
      {"line erase keeps the position", "abc\x1b[K", "1;4"},
      {"other CSI sequences are skipped", "\x1b[1;31mred\x1b[0m\x1b[?25l", "1;4"},
      {"OSC ended by BEL", "\x1b]0;title\ax", "1;2"},
      {"OSC ended by ESC backslash", "\x1b]0;title\x1b\\x", "1;2"},
      {"APC and DCS strings", "\x1b_apc\x1b\\\x1bPdcs\x1b\\x", "1;2"},
      {"two-byte and character-set escapes", "\x1b" "7\x1b(Bx", "1;2"},
      {"the last column holds the cursor", "0123456789", "1;10", 25, 10},
      {"the next character wraps", "0123456789ab", "2;3", 25, 10},
      {"the bottom row scrolls", "a\nb\nc\nd\ne", "3;2", 3, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options;
    // After the script, "sh" fills $0, so the text becomes $1 and the wait $2: 20 tenths, or 2
    // seconds.
    options.arguments = {"-c", cursor_query_script, "sh", c.printed, "20"};
    options.rows = c.rows;
    options.columns = c.columns;
    PtySession session(shell, options);
    EXPECT_EQ(cursor_query_reply(session), "\x1b[" + c.expected + "R");
  }
}

TEST(PtySession, LeavesCursorQueriesUnansweredWhenToldTo) {
  PtyOptions options;
  // Half a second is enough here, since without an answer the program waits the full time.
  options.arguments = {"-c", cursor_query_script, "sh", "abc", "5"};
  options.answer_cursor_queries = false;
  PtySession session(shell, options);
  EXPECT_EQ(cursor_query_reply(session), "");
}

TEST(PtySession, WaitExitReportsHowTheProgramEnded) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    // 0 means that no signal is sent.
    int signal_to_send;
    std::chrono::milliseconds limit;
    int exit_status;
    int signal;
    bool timed_out;
  };
  // /bin/sleep runs without a shell around it, so the reported signal is that of the program
  // itself. Both signal cases expect -1 as exit status.
  const Case cases[] = {
      {"exit status", shell, {"-c", "printf bye; exit 3"}, 0, 10s, 3, 0, false},
      {"signal", "/bin/sleep", {"30"}, SIGTERM, 10s, -1, SIGTERM, false},
      {"time limit", "/bin/sleep", {"30"}, 0, 300ms, -1, SIGKILL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyOptions options;
    options.arguments = c.arguments;
    PtySession session(c.program, options);
    if (c.signal_to_send != 0) session.send_signal(c.signal_to_send);
    const ProgramResult result = session.wait_exit(c.limit);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.timed_out, c.timed_out);
    EXPECT_EQ(result.standard_output, session.output());
    EXPECT_EQ(result.standard_error, "");
  }
}

TEST(PtySession, WaitExitCollectsAllOutputOfAProgramThatOutgrowsTheTerminalBuffer) {
  // The output does not fit in the terminal's buffer, so the program can only finish if wait_exit
  // keeps reading. tr turns the NUL bytes into countable letters, and END shows that the tail
  // written just before the exit is collected too.
  PtySession session(shell, pty_script("head -c 200000 /dev/zero | tr '\\0' x; printf END"));
  const ProgramResult result = session.wait_exit();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(std::count(result.standard_output.begin(), result.standard_output.end(), 'x'), 200000);
  EXPECT_TRUE(result.standard_output.ends_with("END"));
}

TEST(PtySession, EndingTheSessionEndsTheProgramAndWhatItStarted) {
  pid_t program = -1;
  pid_t background = -1;
  const auto start = std::chrono::steady_clock::now();
  {
    PtySession session(shell, pty_script("sleep 30 & echo $!; wait"));
    // Waits for the complete line, so that the process id taken from it is not cut short.
    ASSERT_TRUE(session.wait_for("\r\n"));
    // Both ids are copied out here because the session is destroyed at the end of this block.
    program = session.pid();
    background = first_line_as_pid(session.output());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Needs no polling: the destructor has already reaped the program. The background sleep is not
  // the harness's child, so it gets time to disappear.
  EXPECT_TRUE(process_is_gone(program));
  EXPECT_TRUE(becomes_gone(background));
}

}  // namespace
