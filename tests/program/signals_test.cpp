// SIGINT, SIGTERM and SIGHUP, alone and two or three in quick succession, at each stage of a run
// on a pseudo-terminal, from the notice to the middle of a print: the program ends by a signal, the
// terminal has its settings back, the alternate screen of the graph has been left and the cursor
// shown, and no print is reported or left half written. The threads the libraries start never
// take these signals. Ctrl+Z with the graph shown gives the normal screen back while the program
// is stopped, and the graph comes back after the continue and after a resize.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"
#include "sample_print.h"
#include "temporary_folder.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using rize_test::ProgramResult;
using rize_test::PtyOptions;
using rize_test::PtySession;
using rize_test::wait_until;
using testing::HasSubstr;
using testing::Not;

constexpr char kEnterAlternateScreen[] = "\x1b[?1049h";
constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";
constexpr char kShowCursor[] = "\x1b[?25h";
// How the shell runs the program: in its place, or as a job of its own that Ctrl+Z stops, after
// which the shell says "stopped<<" and continues it in the foreground once a line is typed.
enum class Shell { exec, job_control };

// The program on a pseudo-terminal, started by a shell that first prints the terminal's settings
// (`stty -g`), so that the test knows them from before the program changed anything.
class TerminalRun {
 public:
  explicit TerminalRun(const fs::path& folder, Shell shell = Shell::exec)
      : folder_(folder), session_("/bin/sh", options(folder, shell)) {}

  PtySession& session() { return session_; }
  const fs::path& folder() const { return folder_; }

  // The settings from before the program started; empty when the shell did not print them.
  std::string settings_before() {
    if (before_.empty() && session_.wait_for("<<")) {
      const std::string& output = session_.output();
      const std::size_t start = output.find("settings<") + 9;
      before_ = output.substr(start, output.find("<<", start) - start);
    }
    return before_;
  }

  bool type(const std::string& keys) {
    session_.send(keys);
    return true;
  }
  // Types a word that the terminal's own line input reads, once the program has given the terminal
  // its settings back for that.
  bool type_line(const std::string& word) {
    wait_until([&] { return session_.terminal_settings() == before_; });
    return type(word + "\r");
  }
  // Waits for `prompt`, then types `keys`.
  bool answer(const std::string& prompt, const std::string& keys) {
    if (!session_.wait_for(prompt)) return false;
    session_.send(keys);
    return true;
  }
  // Answers each of `prompts` in turn.
  bool answer(const rize_test::PromptKeys& prompts) {
    return std::ranges::all_of(prompts, [&](const auto& prompt) { return answer(prompt.first, prompt.second); });
  }
  // Keeps `fd` open until the run is over.
  void keep_open(int fd) { kept_open_ = fd; }
  ~TerminalRun() {
    if (kept_open_ >= 0) ::close(kept_open_);
  }

 private:
  static PtyOptions options(const fs::path& folder, Shell shell) {
    PtyOptions options;
    const char* script = shell == Shell::exec
                             ? "printf 'settings<%s<<' \"$(stty -g)\"; exec \"$0\" \"$1\""
                             : "printf 'settings<%s<<' \"$(stty -g)\"; set -m; \"$0\" \"$1\"; printf 'stopped<<'; read answer; fg";
    options.arguments = {"-c", script, RIZE_PROGRAM, RIZE_SOURCE_DIR "/samples/cells.vts"};
    options.working_directory = folder.string();
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    return options;
  }

  fs::path folder_;
  PtySession session_;
  std::string before_;
  int kept_open_ = -1;
};

// The steps that bring a run to each stage; each is false when the run did not get there.
bool at_the_notice(TerminalRun& run) { return run.session().wait_for("<hit any key to start>"); }
bool at_the_charge_question(TerminalRun& run) { return at_the_notice(run) && run.type(" ") && run.session().wait_for("(y/n)? "); }
bool in_the_title(TerminalRun& run) {
  return at_the_charge_question(run) && run.type("n") &&
         run.session().wait_for("Enter a title that you want printed with your discharge curve") &&
         run.answer("]", "Cell") && run.session().wait_for("Cell");
}
bool in_the_dialogue(TerminalRun& run) {
  return in_the_title(run) && run.type("\r") && run.session().wait_for(rize_test::first_menu_prompt());
}
bool at_the_output_file_name(TerminalRun& run) {
  return in_the_title(run) && run.type("\r") && run.answer(rize_test::postscript_to_file_prompts()) &&
         run.session().wait_for("Output file name (EXIT to quit) >> ");
}
bool showing_the_graph(TerminalRun& run) {
  if (!in_the_dialogue(run) || !run.type("0") || !run.session().wait_for(kEnterAlternateScreen)) return false;
  run.session().drain();
  return true;
}
bool at_the_print_question(TerminalRun& run) {
  if (!at_the_output_file_name(run) || !run.type_line("graph.ps")) return false;
  if (!run.session().wait_for("Press 'P' to print")) return false;
  run.session().drain();
  return true;
}
// The print writes to a named pipe that the test opened and never reads: the print waits once the
// pipe is full, in the middle of the job.
bool printing_to_a_pipe(TerminalRun& run) {
  const fs::path pipe = run.folder() / "printer";
  if (mkfifo(pipe.c_str(), 0600) != 0) return false;
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  // Open until the program has ended, so that its writes never fail meanwhile.
  run.keep_open(reader);
  return at_the_output_file_name(run) && run.type_line(pipe.string()) &&
              run.answer("Press 'P' to print", "p") && wait_until([&] {
                // Full: the program waits to write more.
                int waiting = 0;
                const int capacity = fcntl(reader, F_GETPIPE_SZ);
                return capacity > 0 && ioctl(reader, FIONREAD, &waiting) == 0 && waiting >= capacity;
              });
}
// The print of a large picture is under way: its file has been made and written to (the test load's
// look at the name leaves no file, and never one with bytes).
bool printing_a_picture(TerminalRun& run) {
  return in_the_dialogue(run) && run.type(rize_test::kPcxPicture) &&
         run.answer("PCX X size (suggest 640) >> ", "20000\r") && run.answer("PCX Y size (suggest 480) >> ", "20000\r") &&
         run.answer("Number of colors (2, 16, or 256) >> ", "2\r") &&
         run.session().wait_for("PCX output file name (suggest VTS.PCX) >> ") && run.type_line("graph.pcx") &&
         run.answer("OK? (Y or N) >> ", "y") && run.answer("Press 'P' to print", "p") && wait_until([&] {
           std::error_code unknown;
           return fs::file_size(run.folder() / "graph.pcx", unknown) > 0 && !unknown;
         });
}

struct Stage {
  const char* name;
  bool (*reach)(TerminalRun&);
};

void PrintTo(const Stage& stage, std::ostream* out) { *out << stage.name; }

const Stage kStages[] = {
    {"TheNotice", at_the_notice},
    {"TheChargeQuestion", at_the_charge_question},
    {"TheTitle", in_the_title},
    {"TheDialogue", in_the_dialogue},
    {"TheOutputFileName", at_the_output_file_name},
    {"TheGraph", showing_the_graph},
    {"ThePrintQuestion", at_the_print_question},
    {"PrintingToAPipe", printing_to_a_pipe},
    {"PrintingAPicture", printing_a_picture},
};

// The signals sent, one right after the other.
const std::vector<int> kSignalRuns[] = {
    {SIGINT}, {SIGTERM}, {SIGHUP}, {SIGINT, SIGTERM}, {SIGTERM, SIGHUP}, {SIGINT, SIGINT, SIGINT},
};

struct SignalCase {
  Stage stage;
  std::vector<int> signals;
};

std::string signal_names(const std::vector<int>& signals) {
  std::string names;
  for (int signal : signals) names += std::string("_") + sigabbrev_np(signal);
  return names;
}

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.stage.name << signal_names(c.signals); }

std::vector<SignalCase> all_cases() {
  std::vector<SignalCase> cases;
  for (const Stage& stage : kStages) {
    for (const std::vector<int>& signals : kSignalRuns) cases.push_back({stage, signals});
  }
  return cases;
}

// A test with a folder of its own for the run.
template <typename Case>
class InAFolder : public testing::TestWithParam<Case> {
 protected:
  const rize_test::TemporaryFolder temporary_folder_{"signals"};
  const fs::path folder_ = temporary_folder_.path();
};

using SignalsTest = InAFolder<SignalCase>;

TEST_P(SignalsTest, EndsTheRunAndGivesEverythingBack) {
  const SignalCase& c = GetParam();
  TerminalRun run(folder_);
  const std::string before = run.settings_before();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(c.stage.reach(run)) << run.session().output();
  for (int signal : c.signals) run.session().send_signal(signal);
  ProgramResult result = run.session().wait_exit();
  EXPECT_FALSE(result.timed_out);
  // Ended by the first signal its handler took: the first one sent, or, when the later ones came
  // before the program took any, the lowest-numbered, which the kernel hands over first.
  const int lowest = *std::min_element(c.signals.begin(), c.signals.end());
  EXPECT_TRUE(result.signal == c.signals.front() || result.signal == lowest)
      << "ended by SIG" << (result.signal ? sigabbrev_np(result.signal) : "(none)") << ", exit status "
      << result.exit_status;
  EXPECT_EQ(run.session().terminal_settings(), before);
  const std::string& output = result.standard_output;
  const std::size_t entered = output.rfind(kEnterAlternateScreen);
  if (entered != std::string::npos) {
    EXPECT_NE(output.find(kLeaveAlternateScreen, entered), std::string::npos) << "the normal screen is back";
    EXPECT_NE(output.find(kShowCursor, entered), std::string::npos) << "the cursor is shown";
  }
  EXPECT_THAT(output, Not(HasSubstr("Output written to")));
  EXPECT_THAT(output, Not(HasSubstr("Plot statistics")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "VECTBGI.$$$")));
  EXPECT_FALSE(fs::exists(folder_ / "graph.pcx")) << "a picture the print made is not left half written";
  EXPECT_FALSE(fs::exists(folder_ / "graph.ps")) << "the dialogue's look at the name leaves no file";
}

INSTANTIATE_TEST_SUITE_P(EveryStage, SignalsTest, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.stage.name) + signal_names(info.param.signals);
                         });

// The signals blocked by each thread of process `pid` but its first, by thread id; a thread that
// ends while they are read is left out.
std::vector<std::pair<std::string, unsigned long long>> other_threads_blocked_signals(pid_t pid) {
  std::vector<std::pair<std::string, unsigned long long>> threads;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    const std::string id = task.path().filename().string();
    if (id == std::to_string(pid)) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0) threads.emplace_back(id, std::stoull(line.substr(7), nullptr, 16));
    }
  }
  return threads;
}

const Stage kStagesWithLibraryThreads[] = {
    {"TheGraph", showing_the_graph},
    {"PrintingAPicture", printing_a_picture},
};

using SignalsThreadsTest = InAFolder<Stage>;

// Any thread a library starts while the graph is shown or printed holds the ending signals, so
// that these reach only the program's own thread; there a second one waits for the clean-up.
TEST_P(SignalsThreadsTest, OnlyTheProgramsOwnThreadTakesTheEndingSignals) {
  TerminalRun run(folder_);
  ASSERT_FALSE(run.settings_before().empty());
  ASSERT_TRUE(GetParam().reach(run)) << run.session().output();
  for (const auto& [thread, blocked] : other_threads_blocked_signals(run.session().pid())) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH}) {
      EXPECT_TRUE(blocked & (1ULL << (signal - 1)))
          << "thread " << thread << " takes SIG" << sigabbrev_np(signal) << " (SigBlk " << std::hex << blocked << ")";
    }
  }
  run.session().send_signal(SIGTERM);
  EXPECT_EQ(run.session().wait_exit().signal, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(WhileLibrariesRun, SignalsThreadsTest, testing::ValuesIn(kStagesWithLibraryThreads),
                         [](const testing::TestParamInfo<Stage>& info) { return std::string(info.param.name); });

// The symbols picture at the terminal's size ends with the cursor on its last row.
std::string last_row_of(int rows) { return "\x1b[" + std::to_string(rows) + ";1H"; }

// What the last key after the stop, the continue and the resize does: P prints, Esc ends the view.
struct KeyAfterStop {
  const char* name;
  const char* key;
  bool prints;
};

void PrintTo(const KeyAfterStop& key, std::ostream* out) { *out << key.name; }

const KeyAfterStop kKeysAfterStop[] = {{"PPrints", "p", true}, {"EscEnds", "\x1b", false}};

using SignalsStopTest = InAFolder<KeyAfterStop>;

// Ctrl+Z with the graph and its prompt shown: while stopped the shell has the normal screen, the
// cursor and the terminal's settings; after fg the graph and the prompt come back in raw mode, and
// after a resize they are drawn again for the new size.
TEST_P(SignalsStopTest, CtrlZGivesTheTerminalBackWholeAndTheGraphReturns) {
  TerminalRun run(folder_, Shell::job_control);
  PtySession& session = run.session();
  const std::string before = run.settings_before();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(at_the_print_question(run)) << session.output();
  ASSERT_EQ(session.output().find(last_row_of(30)), std::string::npos);
  std::size_t shown_from = session.output().size();

  run.type("\x1a");
  ASSERT_TRUE(session.wait_for("stopped<<")) << session.output().substr(shown_from);
  const std::string while_stopped = session.output().substr(shown_from);
  EXPECT_THAT(while_stopped, HasSubstr(std::string(kShowCursor) + kLeaveAlternateScreen)) << "the normal screen is back";
  EXPECT_EQ(session.terminal_settings(), before);

  shown_from = session.output().size();
  run.type("\r");
  ASSERT_TRUE(session.wait_for(kEnterAlternateScreen)) << session.output().substr(shown_from);
  ASSERT_TRUE(session.wait_for("Press 'P' to print")) << "the graph with its prompt is drawn again: "
                                                      << session.output().substr(shown_from);
  EXPECT_TRUE(wait_until([&] { return session.terminal_settings() != before; })) << "raw keys again";

  shown_from = session.output().size();
  session.resize(30, 100);
  ASSERT_TRUE(session.wait_for("Press 'P' to print")) << session.output().substr(shown_from);
  ASSERT_TRUE(session.wait_for(last_row_of(30))) << "drawn for 30 rows: " << session.output().substr(shown_from);
  session.drain();

  run.type(GetParam().key);
  ProgramResult result = session.wait_exit();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output.find("Output written to") != std::string::npos, GetParam().prints)
      << result.standard_output.substr(shown_from);
  EXPECT_THAT(result.standard_output.substr(shown_from), HasSubstr(std::string(kShowCursor) + kLeaveAlternateScreen))
      << "back on the normal screen";
  EXPECT_EQ(session.terminal_settings(), before);
}

INSTANTIATE_TEST_SUITE_P(ThenAKey, SignalsStopTest, testing::ValuesIn(kKeysAfterStop),
                         [](const testing::TestParamInfo<KeyAfterStop>& info) { return std::string(info.param.name); });

}  // namespace
