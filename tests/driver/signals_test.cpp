// SIGINT, SIGTERM and SIGHUP at each stage of a run on a pseudo-terminal, from the notice to the
// middle of a print: the program ends by the signal, the terminal has its settings back, the
// alternate screen of the graph has been left, and no print is reported or left half written.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.h"

namespace {

namespace fs = std::filesystem;
using rize_test::ProgramResult;
using rize_test::PtyOptions;
using rize_test::PtySession;
using testing::HasSubstr;
using testing::Not;

constexpr char kEnterAlternateScreen[] = "\x1b[?1049h";
constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";
// Waits (at most 20 s) until `ready` holds; false when it never did.
bool wait_until(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The program on a pseudo-terminal, started by a shell that first prints the terminal's settings
// (`stty -g`), so that the test knows them from before the program changed anything.
class TerminalRun {
 public:
  explicit TerminalRun(const fs::path& folder)
      : folder_(folder), session_("/bin/sh", options(folder)) {}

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
  // Keeps `fd` open until the run is over.
  void keep_open(int fd) { kept_open_ = fd; }
  ~TerminalRun() {
    if (kept_open_ >= 0) ::close(kept_open_);
  }

 private:
  static PtyOptions options(const fs::path& folder) {
    PtyOptions options;
    options.arguments = {"-c", "printf 'settings<%s<<' \"$(stty -g)\"; exec \"$0\" \"$1\"", RIZE_PROGRAM,
                         RIZE_SOURCE_DIR "/samples/cells.vts"};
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
bool in_the_dialogue(TerminalRun& run) { return in_the_title(run) && run.type("\r") && run.session().wait_for("Select (0-9) >> "); }
bool at_the_output_file_name(TerminalRun& run) {
  return in_the_dialogue(run) && run.type("9") && run.answer("Select (0-4) >> ", "1") &&
         run.answer("Select (0-5) >> ", "5") && run.session().wait_for("Output file name (EXIT to quit) >> ");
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
  return in_the_dialogue(run) && run.type("8") && run.answer("PCX X size (suggest 640) >> ", "20000\r") &&
         run.answer("PCX Y size (suggest 480) >> ", "20000\r") && run.answer("Number of colors (2, 16, or 256) >> ", "2\r") &&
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

struct SignalCase {
  Stage stage;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.stage.name << " SIG" << sigabbrev_np(c.signal); }

std::vector<SignalCase> all_cases() {
  std::vector<SignalCase> cases;
  for (const Stage& stage : kStages) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) cases.push_back({stage, signal});
  }
  return cases;
}

class SignalsTest : public testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("rize-signals-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_P(SignalsTest, EndsTheRunAndGivesEverythingBack) {
  const SignalCase& c = GetParam();
  TerminalRun run(folder_);
  const std::string before = run.settings_before();
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(c.stage.reach(run)) << run.session().output();
  run.session().send_signal(c.signal);
  ProgramResult result = run.session().wait_exit();
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, c.signal) << "ended by the signal itself";
  EXPECT_EQ(run.session().terminal_settings(), before);
  const std::string& output = result.standard_output;
  const std::size_t entered = output.rfind(kEnterAlternateScreen);
  if (entered != std::string::npos) {
    EXPECT_NE(output.find(kLeaveAlternateScreen, entered), std::string::npos) << "the normal screen is back";
  }
  EXPECT_THAT(output, Not(HasSubstr("Output written to")));
  EXPECT_THAT(output, Not(HasSubstr("Plot statistics")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "VECTBGI.$$$")));
  EXPECT_FALSE(fs::exists(folder_ / "graph.pcx")) << "a picture the print made is not left half written";
  EXPECT_FALSE(fs::exists(folder_ / "graph.ps")) << "the dialogue's look at the name leaves no file";
}

INSTANTIATE_TEST_SUITE_P(EveryStage, SignalsTest, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.stage.name) + "_" + sigabbrev_np(info.param.signal);
                         });

}  // namespace
