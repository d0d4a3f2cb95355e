// The reader run end to end through the program: every message a test-results file can end the
// run with, and the ways a file name is found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "program_runner.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using rize_test::ProgramResult;
using rize_test::RunOptions;

// Both this and the program path are built from string literals the build defines. Fixtures are
// named without an extension; the reader adds .vts itself.
const std::string kFixtures = RIZE_SOURCE_DIR "/tests/results/fixtures/";

// Takes its strings by value and moves them into the options, so callers can pass temporaries. It
// sets no time limit; a test that needs one fills in RunOptions itself.
ProgramResult run_rize(std::vector<std::string> arguments, std::string keys,
                       std::string working_directory = "") {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.keys = std::move(keys);
  options.working_directory = std::move(working_directory);
  return rize_test::run_program(RIZE_PROGRAM, options);
}

// One fixture and the text its run must stop at. The text before the message also pins the stage:
// after "Initializing ..." alone the header was refused, after "Reading" the first pass, after
// "Processing" the second.
struct MessageCase {
  const char* fixture;
  std::string ending;  // the end of what the run writes; nothing may follow it
};

// A refused file still ends with exit status 0 and its message on standard output, so standard
// error must stay empty.
TEST(ReaderProgramTest, EveryFileErrorEndsTheRunWithItsMessage) {
  const std::string processing = "Reading the test results \n\nProcessing the test results ";
  const std::vector<MessageCase> cases = {
      {"header_channel_2", "Initializing ...\nTest results file corupted, unable to proceed."},
      {"no_identification", "Initializing ...\nCorrupted test results file."},
      {"version_21", "Initializing ...\nWrong version in test results file."},
      {"bad_battery_test_on_off", "Reading the test results bad battery_test on/off data"},
      {"bad_charge_on_off", "Reading the test results bad charge on/off data"},
      {"bad_discharge_on_off", "Reading the test results bad discharge on/off data"},
      {"bad_trickle_on_off", "Reading the test results bad trickle on/off data"},
      {"bad_charge_channel", "Reading the test results bad charge channel data"},
      {"bad_discharge_channel", "Reading the test results bad discharge channel data"},
      {"bad_trickle_channel", "Reading the test results bad trickle channel data"},
      {"bad_directive", "Reading the test results ->*pause 1 0\n  is a bad directive"},
      {"one_reading", "Reading the test results \nYou need at least 2 readings to graph the results."},
      {"header_without_end", "Reading the test results \nYou need at least 2 readings to graph the results."},
      {"battery_test_missing", "Reading the test results \n\"*battery_test\" not found"},
      {"blank_line", processing + "\nBlank line not allowed in test results."},
      {"no_channel_active", processing + "***error*** at least one channel must be active"},
      {"no_test_start", "Reading the test results \n"
                        "No test start (\"*battery_test 1\") in test results file, unable to proceed."},
      {"two_test_starts", "Reading the test results \n"
                          "More than one \"*battery_test\" before the readings, unable to proceed."},
  };
  for (const MessageCase& c : cases) {
    // The single space answers the start notice. No further keys are supplied, since each of these
    // runs must end by itself.
    ProgramResult result = run_rize({kFixtures + c.fixture}, " ");
    EXPECT_EQ(result.exit_status, 0) << c.fixture;
    EXPECT_EQ(result.standard_error, "") << c.fixture;
    EXPECT_THAT(result.standard_output, testing::EndsWith(c.ending)) << c.fixture;
  }
}

TEST(ReaderProgramTest, AFileNameIsAskedForUntilOneOpens) {
  // Named on the command line but missing: the error, then the prompt; Enter alone gives up.
  ProgramResult result = run_rize({"no-such-file"}, " \n");
  // Giving up at the prompt is a normal end too, with status 0.
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "*error* file \"no-such-file.vts\" dosn't exist, try again.\n");
  EXPECT_THAT(result.standard_output,
              testing::EndsWith("Initializing ...\nEnter filename (filetype .VTS assumed) "
                                "Unable to continue without a filename."));
  // An empty argument asks at once; a wrong name asks again; then the sample opens.
  result = run_rize({""}, std::string(" nothing\n" RIZE_SOURCE_DIR "/samples/cells\ny\r") + rize_test::kKeysClosingTheGraph);
  // Exactly one error is expected: the empty argument brings up the prompt without one, and only
  // "nothing" is reported. After the sample's path, y answers the charge question and Enter leaves
  // the title empty.
  EXPECT_EQ(result.standard_error, "*error* file \"nothing.vts\" dosn't exist, try again.\n");
  EXPECT_THAT(result.standard_output,
              testing::HasSubstr("Initializing ...\nEnter filename (filetype .VTS assumed) "
                                 "Enter filename (filetype .VTS assumed) Reading the test results \n"));
}

TEST(ReaderProgramTest, TheSampleAsksAboutTheChargeCurve) {
  // Either answer must lead to the same text here. The match is one unbroken string, so it also
  // shows that the key itself is not echoed after the question.
  for (const char* answer : {"y", "n"}) {
    ProgramResult result = run_rize({RIZE_SOURCE_DIR "/samples/cells.vts"}, std::string(" ") + answer + "\r" + rize_test::kKeysClosingTheGraph);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_THAT(result.standard_output,
                testing::HasSubstr("Initializing ...\nReading the test results \n"
                                   "Shall I display the charge curve in addition\n"
                                   " to the discharge curve? (y/n)? \n"
                                   "\nProcessing the test results \n"));
  }
}

// Opening a named pipe for reading normally blocks until a writer opens it, and nothing here ever
// does, so a reader that simply opened the name would hang.
TEST(ReaderProgramTest, ANamedPipeIsRefusedWithoutWaitingForIt) {
  const rize_test::TemporaryFolder temporary_folder("fifo");
  const fs::path folder = temporary_folder.path();
  // Must be fatal: without the pipe the program would report a missing file in the same words, and
  // the test would pass without having tried a pipe.
  ASSERT_EQ(mkfifo((folder / "pipe.vts").c_str(), 0600), 0);
  RunOptions options;
  options.arguments = {(folder / "pipe").string()};
  // Space passes the notice; Enter alone at the file name prompt gives up.
  options.keys = " \n";
  // Turns a hang into a timed_out result that the test can report.
  options.time_limit = std::chrono::seconds(10);
  ProgramResult result = rize_test::run_program(RIZE_PROGRAM, options);
  EXPECT_FALSE(result.timed_out);
  // The name is told as the reader made it of the one given, in lower case as on DOS.
  std::string told = (folder / "pipe.vts").string();
  // The whole path is lowered, folders included. The unsigned char parameter matters because
  // tolower is undefined for negative values.
  std::transform(told.begin(), told.end(), told.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(result.standard_error, "*error* file \"" + told + "\" dosn't exist, try again.\n");
  EXPECT_THAT(result.standard_output, testing::EndsWith("Unable to continue without a filename."));
}

// The two error cases each hold both faults in opposite orders, so the message must follow the
// order of lines in the file, not which thread meets a fault first.
TEST(ReaderProgramTest, ALongFileShowsTheDotsAndTheFirstErrorOfItsLines) {
  // 400000 lines, 8 MB: long enough for the second pass to be read by several threads.
  const rize_test::TemporaryFolder temporary_folder("long");
  const fs::path folder = temporary_folder.path();
  struct Case {
    const char* name;
    int blank_at, bad_at;  // data line indices replaced by a blank line and a bad reading; -1: none
    std::string ending;
  };
  const std::string processing = "\nProcessing the test results ";
  // One dot stands for 100 data lines: 400000 lines give 4000. A blank at index 250000 has 250000
  // lines before it, hence 2500 dots. Index 333299 is the last line of its hundred, and that
  // hundred's dot is still expected, hence 3333.
  const Case cases[] = {
      {"good", -1, -1, processing + std::string(4000, '.') + "\n"},
      {"blank line first", 250'000, 280'000, processing + std::string(2500, '.') + "\nBlank line not allowed in test results."},
      {"bad reading first", 390'000, 333'299, processing + std::string(3333, '.') + "Bad reading in test results, unable to proceed."},
  };
  for (const Case& c : cases) {
    // The blank line in this header comes before the test start and is accepted; only one among
    // the readings is an error.
    std::string text = "Voltaris battery analyzer - test results\r\nlong\r\nidentification: 02105\r\nchannel 0 1\r\n"
                       "channel 1 1\r\n\r\n*battery_test 1 0\r\n";
    for (int i = 0; i < 400'000; ++i) {
      // Times run from 10000000 to 12399994, so they keep eight digits and each good line is 20
      // bytes with its line end, 8000000 in all. An index of -1 never matches. 1e39 is beyond the
      // single-precision range, whose limit is about 3.4e38.
      text += i == c.blank_at ? std::string() : i == c.bad_at ? "60 1e39 1.0" : std::to_string(10'000'000 + 6 * i) + " 1.25 1.50";
      text += "\r\n";
    }
    text += "*battery_test 0 0\r\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program starts. Each case overwrites the previous file.
    std::ofstream((folder / "long.vts").string(), std::ios::binary) << text;
    // Unlike the runs on the sample, these keys hold no y or n for a charge question: space is for
    // the notice, Enter for the title.
    ProgramResult result = run_rize({(folder / "long.vts").string()}, std::string(" \r") + rize_test::kKeysClosingTheGraph);
    EXPECT_EQ(result.exit_status, 0) << c.name;
    EXPECT_EQ(result.standard_error, "") << c.name;
    // The good run goes on to the graph, so its text sits in the middle of the output; an error
    // must be the last thing written. Testing blank_at alone suffices because both error cases set
    // it.
    if (c.blank_at < 0) {
      EXPECT_THAT(result.standard_output, testing::HasSubstr(c.ending)) << c.name;
    } else {
      EXPECT_THAT(result.standard_output, testing::EndsWith(c.ending)) << c.name;
    }
  }
}

struct NameCase {
  const char* typed;
  const char* opened;    // the file that must open, relative to the folder "work"
  bool substitution;     // the extension message is written
};

TEST(ReaderProgramTest, FileNamesFollowTheVtsRuleAndIgnoreCaseWhenNeeded) {
  const rize_test::TemporaryFolder temporary_folder("names");
  const fs::path root = temporary_folder.path();
  fs::create_directories(root / "work" / "old.dir");
  fs::create_directories(root / "upper");
  std::ifstream sample(RIZE_SOURCE_DIR "/samples/cells.vts", std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
  // Every name gets a copy of the sample, so whichever file a case opens can be read through to
  // the processing stage.
  auto put = [&](const fs::path& path) { std::ofstream(path, std::ios::binary) << contents; };
  put(root / "work" / "data.vts");
  put(root / "data.vts");
  put(root / "work" / "old.vts");
  put(root / "upper" / "CELLS.VTS");

  // "Data.VTS" already has the right extension in another case, so no message; "data.txt" has it
  // replaced. In "old.dir/data" the cut falls at the dot in the folder name, giving "old.vts",
  // while the leading dots of "../data" are not taken for an extension. The last case needs both
  // folder and file matched regardless of case.
  const std::vector<NameCase> cases = {
      {"DATA", "data.vts", false},
      {"Data.VTS", "data.vts", false},
      {"data.txt", "data.vts", true},
      {"../data", "../data.vts", false},
      {"old.dir/data", "old.vts", true},
      {"../UPPER/cells", "../upper/CELLS.VTS", false},
  };
  for (const NameCase& c : cases) {
    // The names are relative, so the run must start in "work" for "../" to reach the files beside
    // it.
    ProgramResult result = run_rize({c.typed}, std::string(" y\r") + rize_test::kKeysClosingTheGraph, (root / "work").string());
    EXPECT_EQ(result.standard_error, "") << c.typed;
    EXPECT_THAT(result.standard_output, testing::HasSubstr("Processing the test results \n")) << c.typed;
    bool substituted = result.standard_output.find("  File extension of .vts substituted.\n") != std::string::npos;
    EXPECT_EQ(substituted, c.substitution) << c.typed;
  }
}

// The CPUs this process may run on, in order.
std::vector<int> allowed_cpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
  }
  return cpus;
}

// The built program on a long file, started by `taskset -c CPUS` as a user pins a run: the most
// threads its process had at once, from /proc/PID/task looked at over and over while it ran; -1
// when it did not end well.
int most_threads_of_pinned_run(const std::string& path, const std::string& cpus) {
  int keys[2];
  if (pipe(keys) != 0) return -1;
  const std::string typed = std::string(" \r") + rize_test::kKeysClosingTheGraph;
  if (write(keys[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) return -1;
  close(keys[1]);
  // Without a desktop, so that no window's library starts threads of its own.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("DISPLAY=") && !text.starts_with("WAYLAND_DISPLAY=")) environment.emplace_back(text);
  }
  std::vector<char*> environment_pointers;
  for (std::string& entry : environment) environment_pointers.push_back(entry.data());
  environment_pointers.push_back(nullptr);
  const char* arguments[] = {"/usr/bin/taskset", "-c", cpus.c_str(), RIZE_PROGRAM, path.c_str(), nullptr};
  const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t child = fork();
  if (child == 0) {
    dup2(keys[0], 0);
    dup2(nothing, 1);
    dup2(nothing, 2);
    execve(arguments[0], const_cast<char* const*>(arguments), environment_pointers.data());
    _exit(127);
  }
  close(keys[0]);
  close(nothing);
  // taskset runs the program in its own process: the threads counted are the program's.
  const std::string tasks = "/proc/" + std::to_string(child) + "/task";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int most = 0;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    if (DIR* folder = opendir(tasks.c_str())) {
      int threads = 0;
      while (const dirent* entry = readdir(folder)) threads += entry->d_name[0] != '.';
      closedir(folder);
      most = std::max(most, threads);
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? most : -1;
}

TEST(ReaderProgramTest, TheProgramPinnedToOneCpuStartsNoReadingThread) {
  if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no taskset here";
  const std::vector<int> cpus = allowed_cpus();
  ASSERT_FALSE(cpus.empty());
  const rize_test::TemporaryFolder temporary_folder("pinned");
  const std::string path = (temporary_folder.path() / "long.vts").string();
  {
    // 3 million lines, 60 MB: a body for 8 threads, read long enough to be seen.
    std::ofstream out(path, std::ios::binary);
    out << "Voltaris battery analyzer - test results\npinned\nidentification: 02105\nchannel 0 1\nchannel 1 1\n\n"
           "*battery_test 1 0\n";
    std::string block;
    for (int i = 0; i < 3'000'000; ++i) {
      block += std::to_string(1'000'000'000 + 6 * i) + " 1.25 1.50\n";
      if (block.size() > (1 << 20)) out << block, block.clear();
    }
    out << block << "*battery_test 0 0\n";
  }
  EXPECT_EQ(most_threads_of_pinned_run(path, std::to_string(cpus[0])), 1);
  // The same run on two CPUs is seen to start its readers, so that the count above means something.
  if (cpus.size() >= 2) {
    EXPECT_GT(most_threads_of_pinned_run(path, std::to_string(cpus[0]) + "," + std::to_string(cpus[1])), 1);
  }
}

}  // namespace
