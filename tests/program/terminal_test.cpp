// The program and the console on a pseudo-terminal: raw keys, the terminal given back on every way
// out, and the box characters as UTF-8.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <map>
#include <string>

#include "program_runner.h"
#include "source_printer_table.h"

namespace {

using rize_test::ProgramResult;
using rize_test::PtyOptions;
using rize_test::PtySession;

// Runs `program` on a pseudo-terminal behind a shell that first prints the terminal's settings as
// `stty -g` gives them, so the test knows the settings from before the program started.
class TerminalRun {
 public:
  // `options` gives the terminal's environment and answers; its arguments are the shell's.
  TerminalRun(const std::string& program, std::vector<std::string> arguments, PtyOptions options = {})
      : session_("/bin/sh", shell_options(program, std::move(arguments), std::move(options))) {}

  std::string settings_before() {
    EXPECT_TRUE(session_.wait_for("<<"));
    std::string before = session_.output();
    before = before.substr(before.find("settings<") + 9);
    return before.substr(0, before.find("<<"));
  }
  PtySession& session() { return session_; }

  // Waits (at most a second) until the terminal's settings are `settings` again: the program has
  // gone back to the terminal's own line input.
  void wait_for_settings(const std::string& settings) {
    for (int i = 0; i < 200 && session_.terminal_settings() != settings; ++i) usleep(5000);
  }

 private:
  static PtyOptions shell_options(const std::string& program, std::vector<std::string> arguments, PtyOptions options) {
    options.arguments = {"-c", "printf 'settings<%s<<' \"$(stty -g)\"; exec \"$@\"", "sh", program};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    return options;
  }
  PtySession session_;
};

// Answers the program's dialogue from after the notice's key, with `charge` at the charge-curve
// question, an empty title and no printer, up to the graph on the alternate screen.
bool answer_up_to_the_graph(PtySession& session, const char* charge) {
  const std::pair<std::string, std::string> steps[] = {
      {"(y/n)? ", charge}, {"Processing the test results \r\n", "\r"}, {rize_test::first_menu_prompt(), "0"}};
  for (const auto& [prompt, keys] : steps) {
    if (!session.wait_for(prompt)) return false;
    session.send(keys);
  }
  // A terminal is a screen for the graph: drawn in symbols on its alternate screen.
  return session.wait_for("\x1b[?1049h");
}

TEST(TerminalTest, TheProgramRunsOnATerminalAndGivesItBack) {
  TerminalRun run(RIZE_PROGRAM, {RIZE_SOURCE_DIR "/samples/cells.vts"});
  std::string before = run.settings_before();
  PtySession& session = run.session();
  ASSERT_TRUE(session.wait_for("<hit any key to start>"));
  EXPECT_NE(session.terminal_settings(), before) << "raw mode while keys are awaited";
  session.send("q");
  ASSERT_TRUE(answer_up_to_the_graph(session, "y"));
  ProgramResult result = session.press_until_exit("k");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.standard_output, testing::HasSubstr("\x1b[?25h\x1b[?1049l")) << "back to the dialogue";
  // The key is not echoed; the box reaches the terminal as UTF-8.
  EXPECT_THAT(result.standard_output, testing::Not(testing::HasSubstr("<hit any key to start>q")));
  EXPECT_THAT(result.standard_output, testing::HasSubstr("    \u2554\u2550\u2550"));
  EXPECT_EQ(session.terminal_settings(), before);
}

TEST(TerminalTest, ASignalWhileTheGraphIsShownGivesBackTheDialogueAndTheTerminal) {
  TerminalRun run(RIZE_PROGRAM, {RIZE_SOURCE_DIR "/samples/cells.vts"});
  std::string before = run.settings_before();
  PtySession& session = run.session();
  ASSERT_TRUE(session.wait_for("<hit any key to start>"));
  session.send(" ");
  ASSERT_TRUE(answer_up_to_the_graph(session, "n"));
  session.drain();
  session.send_signal(SIGTERM);
  ProgramResult result = session.wait_exit();
  EXPECT_THAT(result.standard_output, testing::EndsWith("\x1b[?25h\x1b[?1049l")) << "the normal screen is back";
  EXPECT_EQ(session.terminal_settings(), before);
}

TEST(TerminalTest, KeysArriveRawWithoutEcho) {
  TerminalRun run(CONSOLE_PROBE, {"keys", "8"});
  std::string before = run.settings_before();
  PtySession& session = run.session();
  ASSERT_TRUE(session.wait_for("ready\r\n"));
  // Enter, Backspace (DEL), an arrow, a lone Esc (given time to count as one), F1 and é.
  session.send("\r\x7f\x1b[A");
  ASSERT_TRUE(session.wait_for("[72]"));
  session.send("\x1b");
  ASSERT_TRUE(session.wait_for("[27]"));
  session.send("\x1bOP\xc3\xa9");
  ASSERT_TRUE(session.wait_for("[130]\r\n"));
  EXPECT_THAT(session.output(), testing::HasSubstr("ready\r\n[13][8][0][72][27][0][59][130]\r\n"));
  EXPECT_EQ(session.wait_exit().exit_status, 0);
  EXPECT_EQ(session.terminal_settings(), before);
}

TEST(TerminalTest, AsksTheTerminalWhereTheCursorIs) {
  TerminalRun run(CONSOLE_PROBE, {"cursor"});
  run.settings_before();
  ASSERT_TRUE(run.session().wait_for("column 8 row 3\r\n"));
  EXPECT_EQ(run.session().wait_exit().exit_status, 0);
}

TEST(TerminalTest, LineInputEchoesThroughTheTerminalAndReturnsToRawKeys) {
  TerminalRun run(CONSOLE_PROBE, {"line"});
  std::string before = run.settings_before();
  PtySession& session = run.session();
  ASSERT_TRUE(session.wait_for("name? "));
  // Typed once the terminal is back in its line input (its own settings), so that the terminal
  // itself edits the line.
  run.wait_for_settings(before);
  session.send("cellz\x7fs\r");
  ASSERT_TRUE(session.wait_for("[cells]\r\n"));
  EXPECT_EQ(session.wait_exit().exit_status, 0);
  EXPECT_EQ(session.terminal_settings(), before);
}

TEST(TerminalTest, EndOfInputOnTheTerminalEndsWithStatusOneAndGivesTheTerminalBack) {
  TerminalRun run(CONSOLE_PROBE, {"line"});
  std::string before = run.settings_before();
  PtySession& session = run.session();
  ASSERT_TRUE(session.wait_for("name? "));
  run.wait_for_settings(before);
  session.send("\x04");  // Ctrl+D on an empty line of the terminal's line input
  ProgramResult result = session.wait_exit();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.standard_output, testing::HasSubstr("standard input ended"));
  EXPECT_EQ(session.terminal_settings(), before);
}

struct SignalCase {
  const char* name;
  int signal;            // sent with kill(), or
  const char* keystroke;  // typed on the terminal
  int expected_signal;
};

TEST(TerminalTest, ASignalDuringAKeyWaitGivesTheTerminalBack) {
  const std::vector<SignalCase> cases = {
      {"Ctrl+C", 0, "\x03", SIGINT},
      {"SIGINT", SIGINT, nullptr, SIGINT},
      {"SIGTERM", SIGTERM, nullptr, SIGTERM},
      {"SIGHUP", SIGHUP, nullptr, SIGHUP},
  };
  for (const SignalCase& c : cases) {
    TerminalRun run(RIZE_PROGRAM, {});
    std::string before = run.settings_before();
    PtySession& session = run.session();
    ASSERT_TRUE(session.wait_for("<hit any key to start>")) << c.name;
    if (c.keystroke) {
      session.send(c.keystroke);
    } else {
      session.send_signal(c.signal);
    }
    ProgramResult result = session.wait_exit();
    EXPECT_EQ(result.signal, c.expected_signal) << c.name;
    EXPECT_EQ(session.terminal_settings(), before) << c.name;
  }
}

TEST(TerminalTest, ABrokenPipeOnStandardOutputGivesTheTerminalBack) {
  // Standard output goes to a pipe whose reader has gone: writing the notice ends the program.
  TerminalRun run("/bin/sh", {"-c", "{ sleep 0.2; \"$0\"; echo \"status $?\" >&2; } | true", RIZE_PROGRAM});
  std::string before = run.settings_before();
  PtySession& session = run.session();
  ASSERT_TRUE(session.wait_for("status 141"));  // ended by SIGPIPE
  session.wait_exit();
  EXPECT_EQ(session.terminal_settings(), before);
}

// A graphics terminal that is the program's controlling terminal, as one started the usual way is,
// gets its picture in its own protocol: the graph drawn for the room its 80 x 25 cells leave above
// the last row when it tells their size, the 640 x 480 screen enlarged where that room holds it
// twice, and no sixel larger than the terminal says it shows.
TEST(TerminalTest, AGraphicsTerminalGetsItsPictureSizedToFit) {
  struct Case {
    const char* terminal;
    std::map<std::string, std::string> answers;
    const char* picture;
  };
  const Case cases[] = {
      {"xterm -ti vt340", {{"c", "\x1b[?63;1;2;4;6;9;15;16;22;28c"}}, "\x1bPq\"1;1;640;480"},
      {"sixel with 8 x 16 cells", {{"c", "\x1b[?63;1;2;4c"}, {"16t", "\x1b[6;16;8t"}}, "\"1;1;640;384"},
      {"sixel with 12 x 25 cells that shows at most 400 x 300",
       {{"c", "\x1b[?63;1;2;4c"}, {"16t", "\x1b[6;25;12t"}, {"?2;4;0S", "\x1b[?2;0;400;300S"}},
       "\"1;1;400;300"},
      {"kitty with 9 x 20 cells",
       {{"c", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c"}, {"16t", "\x1b[6;20;9t"}},
       "\x1b_Ga=T,f=24,s=640,v=480,"},
      {"kitty with 7 x 14 cells", {{"c", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c"}, {"16t", "\x1b[6;14;7t"}},
       "\x1b_Ga=T,f=24,s=560,v=336,"},
      {"kitty with 20 x 45 cells", {{"c", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c"}, {"16t", "\x1b[6;45;20t"}},
       "\x1b_Ga=T,f=24,s=1280,v=960,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    // The settings are read by the shell before the program starts: read here, they may already
    // be the program's raw mode.
    PtyOptions options;
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.terminal_answers = c.answers;
    TerminalRun run(RIZE_PROGRAM, {RIZE_SOURCE_DIR "/samples/cells.vts"}, options);
    const std::string before = run.settings_before();
    PtySession& session = run.session();
    ASSERT_TRUE(session.wait_for("<hit any key to start>"));
    session.send(" ");
    ASSERT_TRUE(answer_up_to_the_graph(session, "n"));
    EXPECT_TRUE(session.wait_for(c.picture)) << "no picture " << testing::PrintToString(c.picture) << " in "
                                             << testing::PrintToString(session.output().substr(
                                                    session.output().size() > 300 ? session.output().size() - 300 : 0));
    const ProgramResult result = session.press_until_exit("k");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_THAT(result.standard_output, testing::Not(testing::HasSubstr("\u2580"))) << "no symbols picture";
    EXPECT_EQ(session.terminal_settings(), before);
  }
}

TEST(TerminalTest, PipedKeysLeaveTheTerminalAlone) {
  // Keys from a file while the dialogue is on the terminal: the terminal's settings never change.
  TerminalRun run("/bin/sh", {"-c", "printf 'xy\\r0  ' | \"$0\" \"$1\"", RIZE_PROGRAM,
                              RIZE_SOURCE_DIR "/samples/cells.vts"});
  std::string before = run.settings_before();
  PtySession& session = run.session();
  ASSERT_TRUE(session.wait_for("Processing the test results \r\n"));
  EXPECT_EQ(session.wait_exit().exit_status, 0);
  EXPECT_EQ(session.terminal_settings(), before);
}

}  // namespace

namespace {

TEST(TerminalTest, TheTitleFieldIsFramedAndTakesSixtyCharacters) {
  TerminalRun run(RIZE_PROGRAM, {RIZE_SOURCE_DIR "/samples/cells.vts"});
  std::string before = run.settings_before();
  PtySession& session = run.session();
  ASSERT_TRUE(session.wait_for("<hit any key to start>"));
  session.send(" ");
  ASSERT_TRUE(session.wait_for("(y/n)? "));
  session.send("n");
  ASSERT_TRUE(session.wait_for("Enter a title that you want printed with your discharge curve\r\n   ["));
  // The console asks where the cursor is (the terminal answers column 5), frames the field with
  // "]" at column 65 and goes back to column 5.
  ASSERT_TRUE(session.wait_for("]"));
  ASSERT_TRUE(session.wait_for(";5H"));  // the move back may come in a later read
  std::string output = session.output();
  std::size_t bracket = output.rfind("]");
  ASSERT_NE(bracket, std::string::npos);
  std::string before_bracket = output.substr(0, bracket);
  EXPECT_THAT(before_bracket, testing::EndsWith(";65H"));
  EXPECT_THAT(output.substr(bracket), testing::StartsWith("]\x1b["));
  EXPECT_THAT(output.substr(bracket), testing::MatchesRegex("\\]\x1b\\[[0-9]+;5H.*"));
  session.send(std::string(70, 'a') + "\r");
  ASSERT_TRUE(session.wait_for(std::string(60, 'a') + "\r\n"));
  EXPECT_THAT(session.output(), testing::Not(testing::HasSubstr(std::string(61, 'a'))));
  ASSERT_TRUE(session.wait_for(rize_test::first_menu_prompt()));
  session.send("0");
  ASSERT_TRUE(session.wait_for("\x1b[?1049h"));
  EXPECT_EQ(session.press_until_exit("k").exit_status, 0);
  EXPECT_EQ(session.terminal_settings(), before);
}

}  // namespace
