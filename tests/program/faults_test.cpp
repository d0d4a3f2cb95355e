// The built program when its output fails: full disks, folders that take no files, names held by
// things that are not files, a file removed during the print, a reader that goes away in the middle
// of a job, a driver file that goes between the test load and the print, and standard output closed
// or broken. Every failure ends with its status, no failed print is reported as written, no partial
// page is left in a file the print made, and nothing that the program did not make is removed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
using rize_test::RunOptions;
using rize_test::file_contents;
using rize_test::wait_until;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

using rize_test::kPcxPicture;
using rize_test::kPostScript;
using rize_test::kPostScriptToFile;
using rize_test::kPrint;
using rize_test::kSample;
using rize_test::kUpToTheDialogue;
std::string pcx_keys(int width, int height, const std::string& name) {
  // Appended to the PCX picture's keys, as GCC 12 at -O3 warns falsely of overlapping copies
  // (-Wrestrict) where a one-letter string is put before a new string.
  std::string keys = kPcxPicture;
  keys += std::to_string(width) + "\r" + std::to_string(height) + "\r2\r" + name + "\ny";
  return keys;
}

// Runs the program in a private mount namespace, after the shell commands `setup` (which see the
// program as $0 and `values` as $1, $2, ...), then runs `after` there too: what the program left on
// file systems that exist only inside. Needs root (or the right to unshare).
ProgramResult run_in_private_mounts(const fs::path& folder, const std::string& keys, const std::string& setup,
                                    const std::vector<std::string>& values, const std::string& after = "") {
  RunOptions options;
  options.arguments = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                       setup + " && { \"$0\" " + kSample + "; status=$?; " + after + " exit $status; }", RIZE_PROGRAM};
  options.arguments.insert(options.arguments.end(), values.begin(), values.end());
  options.keys = kUpToTheDialogue + keys;
  options.working_directory = folder.string();
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  return rize_test::run_program("/usr/bin/unshare", options);
}

bool private_mounts_can_be_made() {
  if (!fs::exists("/usr/bin/unshare")) return false;
  RunOptions options;
  options.arguments = {"--mount", "--propagation", "private", "/bin/sh", "-c", "mount -t tmpfs rize-probe /mnt"};
  return rize_test::run_program("/usr/bin/unshare", options).exit_status == 0;
}

class FaultsTest : public testing::Test {
 protected:
  ProgramResult run(const std::string& keys, const std::string& program = RIZE_PROGRAM,
                    const std::string& results = kSample) {
    RunOptions options;
    options.arguments = {results};
    options.keys = kUpToTheDialogue + keys;
    options.working_directory = folder_.string();
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    return rize_test::run_program(program, options);
  }

  const rize_test::TemporaryFolder temporary_folder_{"faults"};
  const fs::path folder_ = temporary_folder_.path();
};

// No failed print says it wrote its output.
void expect_no_output_reported(const ProgramResult& result) {
  EXPECT_THAT(result.standard_output, Not(HasSubstr("Output written to")));
  EXPECT_THAT(result.standard_output, Not(HasSubstr("Plot statistics")));
}

TEST_F(FaultsTest, OutputThatCannotBeWrittenEndsWithItsStatus) {
  std::ofstream(folder_ / "plain") << "a plain file";
  fs::create_directory(folder_ / "pictures.pcx");
  ASSERT_EQ(mkfifo((folder_ / "pipe.pcx").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string keys;
    std::string expected;  // how the output ends; for the test load's status, what follows the dialogue
    bool at_the_test_load;  // the test load finds that the picture cannot be written: no print is offered
    std::function<void()> check;
  };
  const std::string kTestLoadRefusal = ">> y\n\nBGIPRT: File open error\n";
  const std::vector<Case> cases = {
      {"a full disk", kPostScriptToFile + "/dev/full\n" + kPrint, "Printer driver error: BGIPRT: File write error\n",
       false, [] { EXPECT_TRUE(fs::is_character_file("/dev/full")); }},
      {"a file system that takes no new files", pcx_keys(640, 480, "/proc/rize-graph.pcx") + kPrint, kTestLoadRefusal,
       true, [] { EXPECT_FALSE(fs::exists("/proc/rize-graph.pcx")); }},
      {"a folder that is a file", pcx_keys(640, 480, "plain/graph.pcx") + kPrint, kTestLoadRefusal, true,
       [this] { EXPECT_EQ(file_contents(folder_ / "plain"), "a plain file"); }},
      {"a folder of the picture's name", pcx_keys(640, 480, "pictures.pcx") + kPrint, kTestLoadRefusal, true,
       [this] { EXPECT_TRUE(fs::is_directory(folder_ / "pictures.pcx")); }},
      // The print would wait for the pipe's reader: the test load does not.
      {"a named pipe of the picture's name, print declined", pcx_keys(640, 480, "pipe.pcx") + " \x1b",
       "Ready to print (ESC aborts)  ", false, [this] { EXPECT_TRUE(fs::is_fifo(folder_ / "pipe.pcx")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramResult result = run(c.keys);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    if (c.at_the_test_load) {
      EXPECT_THAT(result.standard_output, HasSubstr(c.expected));
      EXPECT_THAT(result.standard_output, Not(HasSubstr("Ready to print")));
    } else {
      EXPECT_THAT(result.standard_output, EndsWith(c.expected));
    }
    expect_no_output_reported(result);
    c.check();
  }
}

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A file named for the output is not changed by the dialogue, the test load or a declined print;
// the print replaces it whole when it ends well. The test-results file being graphed is never an
// output: the dialogue asks for another name.
TEST_F(FaultsTest, AFileNamedForTheOutputIsKeptUntilAPrintReplacesIt) {
  const std::string sample = file_contents(kSample);
  const std::string kFilePrompt = "Output file name (EXIT to quit) >> ";
  const std::string kDeclined = "Ready to print (ESC aborts)  ";
  struct Case {
    const char* what;
    std::string keys;
    std::string expected;                   // in the output
    std::string expected_end;
    std::vector<std::string> names;         // what the folder holds afterwards
    std::function<void()> check;
  };
  auto kept = [this](const char* name, const std::string& text) {
    return [this, name, text] { EXPECT_EQ(file_contents(folder_ / name), text) << name; };
  };
  const std::vector<Case> cases = {
      {"an existing file, print declined", kPostScriptToFile + "k.prn\n \x1b", kFilePrompt + "\n", kDeclined,
       {"cells.vts", "k.prn", "link.prn", "link.vts"}, kept("k.prn", "keep\n")},
      {"the test-results file as the binary file", kPostScriptToFile + "cells.vts\nother.prn\n \x1b",
       kFilePrompt + "Invalid file name ... " + kFilePrompt + "\n", kDeclined,
       {"cells.vts", "k.prn", "link.prn", "link.vts"}, kept("cells.vts", sample)},
      {"a link to the test-results file as the binary file", kPostScriptToFile + "link.vts\nother.prn\n \x1b",
       kFilePrompt + "Invalid file name ... " + kFilePrompt + "\n", kDeclined,
       {"cells.vts", "k.prn", "link.prn", "link.vts"}, kept("cells.vts", sample)},
      {"the test-results file as the picture", kPcxPicture + "\r\r16\rcells.vts\nvts.pcx\ny \x1b",
       "(suggest VTS.PCX) >> Invalid file name ... PCX output file name (suggest VTS.PCX) >> \nPCX image will be",
       kDeclined,
       {"cells.vts", "k.prn", "link.prn", "link.vts"}, kept("cells.vts", sample)},
      // Through a link to it: the link stays a link, and the new file has the old one's permissions.
      {"an existing file, printed over", kPostScriptToFile + "link.prn\n" + kPrint, "", "Output written to link.prn\n",
       {"cells.vts", "k.prn", "link.prn", "link.vts"},
       [this] {
         EXPECT_TRUE(fs::is_symlink(folder_ / "link.prn"));
         const std::string printed = file_contents(folder_ / "k.prn");
         EXPECT_THAT(printed, testing::StartsWith("%!PS"));
         EXPECT_THAT(printed, EndsWith("%%EOF\n"));
         EXPECT_EQ(fs::status(folder_ / "k.prn").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                                      fs::perms::group_read);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : names_in(folder_)) fs::remove(folder_ / name);
    fs::copy_file(kSample, folder_ / "cells.vts");
    fs::create_symlink("cells.vts", folder_ / "link.vts");
    std::ofstream(folder_ / "k.prn") << "keep\n";
    fs::permissions(folder_ / "k.prn", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("k.prn", folder_ / "link.prn");
    ProgramResult result = run(c.keys, RIZE_PROGRAM, "cells.vts");
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, HasSubstr(c.expected));
    EXPECT_THAT(result.standard_output, EndsWith(c.expected_end));
    EXPECT_EQ(names_in(folder_), c.names);
    c.check();
  }
}

// A print that does not end well leaves the file it was to replace as it was, and nothing beside it:
// Esc typed while a large picture prints.
TEST_F(FaultsTest, EscDuringThePrintKeepsTheFileItWasToReplace) {
  std::ofstream(folder_ / "graph.pcx") << "an older picture";
  PtyOptions options;
  options.arguments = {kSample};
  options.working_directory = folder_.string();
  options.environment = {"TERM=dumb", "DISPLAY", "WAYLAND_DISPLAY"};
  PtySession session(RIZE_PROGRAM, options);
  const rize_test::PromptKeys steps =
      rize_test::prompts_through_the_dialogue(rize_test::dialogue_prompts("BITMAP", 0),
                                              {{"PCX X size (suggest 640) >> ", "10000\r"},
                                               {"PCX Y size (suggest 480) >> ", "10000\r"},
                                               {"Number of colors (2, 16, or 256) >> ", "2\r"},
                                               {"PCX output file name (suggest VTS.PCX) >> ", "graph.pcx\r"},
                                               {"OK? (Y or N) >> ", "y"},
                                               {"Press any key continue:", " "},
                                               {"Ready to print (ESC aborts)  ", "p"},
                                               {"Printing (<ESC> exits)", "\x1b"}});
  for (const auto& [prompt, keys] : steps) {
    ASSERT_TRUE(session.wait_for(prompt)) << "waiting for " << prompt << " after:\n" << session.output();
    session.send(keys);
  }
  ProgramResult result = session.wait_exit();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.standard_output, EndsWith("Printer driver error: BGIPRT: User aborted plot\r\n"));
  EXPECT_EQ(file_contents(folder_ / "graph.pcx"), "an older picture");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"graph.pcx"});
}

// A declined print leaves no file behind from the dialogue's look at the output's name, for a graph
// that is drawn and for one that is refused (all readings at one time: a single point).
TEST_F(FaultsTest, ADeclinedPrintLeavesNoOutputFile) {
  std::ifstream sample(kSample);
  std::ofstream single_point(folder_ / "single.vts");
  std::string line;
  for (int i = 0; i < 16 && std::getline(sample, line); ++i) single_point << line << "\n";
  single_point << "60 1.38 1.37\n60 1.31 1.30\n*discharge 0 0 60\n*discharge 0 1 60\n*battery_test 0 60\n";
  single_point.close();
  for (const std::string& results : {kSample, std::string("single.vts")}) {
    SCOPED_TRACE(results);
    ProgramResult result = run(kPostScriptToFile + "graph.ps\n \x1b", RIZE_PROGRAM, results);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, EndsWith("Ready to print (ESC aborts)  "));
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{"single.vts"});
  }
}

// A folder in which no file can be made: without root, its write permission taken away; root
// ignores permissions, so for root the folder is mounted read-only in a private mount namespace,
// which nothing outlives.
TEST_F(FaultsTest, AFolderThatTakesNoFilesGetsNoPrint) {
  const fs::path locked = folder_ / "locked";
  fs::create_directory(locked);
  const bool as_root = geteuid() == 0;
  if (as_root && !private_mounts_can_be_made()) GTEST_SKIP() << "no private mount namespace here for root";
  if (!as_root) fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  auto run_locked = [&](const std::string& keys) {
    return as_root ? run_in_private_mounts(folder_, keys, "mount --bind locked locked && mount -o remount,bind,ro locked", {})
                   : run(keys);
  };
  // The picture: the test load finds that its file cannot be made, and no print is offered.
  ProgramResult picture = run_locked(pcx_keys(640, 480, "locked/graph.pcx") + kPrint);
  EXPECT_EQ(picture.exit_status, 0) << picture.standard_error;
  EXPECT_THAT(picture.standard_output, HasSubstr(">> y\n\nBGIPRT: File open error\n"));
  EXPECT_THAT(picture.standard_output, Not(HasSubstr("Ready to print")));
  expect_no_output_reported(picture);
  // A binary file: the dialogue finds it cannot be made and asks again; EXIT leaves no printer.
  ProgramResult binary = run_locked(kPostScriptToFile + "locked/graph.ps\nEXIT\n" + kPrint);
  EXPECT_EQ(binary.exit_status, 0) << binary.standard_error;
  EXPECT_THAT(binary.standard_output, HasSubstr("Output file name (EXIT to quit) >> Invalid file name ... "
                                                "Output file name (EXIT to quit) >> "));
  EXPECT_THAT(binary.standard_output, Not(HasSubstr("Ready to print")));
  EXPECT_TRUE(fs::is_empty(locked));
}

// Whatever holds the scratch file's name before the run is left as it was: the test load then
// writes to a file of no name in the temporary folder, which leaves nothing there either.
TEST_F(FaultsTest, TheScratchFileNeverWritesThroughOrRemovesAnythingElse) {
  const fs::path scratch = folder_ / "VECTBGI.$$$";
  const fs::path precious = folder_ / "precious.txt";
  const fs::path temporary = folder_ / "tmp";
  struct Case {
    const char* what;
    std::function<void()> make;  // what holds the scratch file's name before the run
    std::function<void()> check;
  };
  auto precious_kept = [&] { EXPECT_EQ(file_contents(precious), "keep me"); };
  std::vector<Case> cases = {
      {"nothing", [] {}, [&] { EXPECT_FALSE(fs::exists(fs::symlink_status(scratch))); }},
      {"a file of the user's own of that name", [&] { std::ofstream(scratch) << "mine"; },
       [&] { EXPECT_EQ(file_contents(scratch), "mine"); }},
      {"a folder", [&] { fs::create_directory(scratch); }, [&] { EXPECT_TRUE(fs::is_directory(scratch)); }},
      {"a symbolic link to another file", [&] { fs::create_symlink("precious.txt", scratch); },
       [&] {
         EXPECT_TRUE(fs::is_symlink(scratch));
         precious_kept();
       }},
      {"a symbolic link to nothing", [&] { fs::create_symlink("nowhere.txt", scratch); },
       [&] { EXPECT_FALSE(fs::exists(folder_ / "nowhere.txt")); }},
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(scratch.c_str(), 0600), 0); }, [&] { EXPECT_TRUE(fs::is_fifo(scratch)); }},
      {"a second name of another file", [&] { fs::create_hard_link(precious, scratch); },
       [&] {
         EXPECT_TRUE(fs::exists(scratch));
         precious_kept();
       }},
  };
  if (geteuid() == 0) {
    cases.push_back({"someone else's file",
                     [&] {
                       std::ofstream(scratch) << "not mine";
                       ASSERT_EQ(::chown(scratch.c_str(), 65534, 65534), 0);
                     },
                     [&] { EXPECT_EQ(file_contents(scratch), "not mine"); }});
  }
  fs::create_directory(temporary);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(precious) << "keep me";
    c.make();
    RunOptions options;
    options.arguments = {kSample};
    options.keys = kUpToTheDialogue + kPostScriptToFile + "graph.ps\n" + kPrint;
    options.working_directory = folder_.string();
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "TMPDIR=" + temporary.string()};
    ProgramResult result = rize_test::run_program(RIZE_PROGRAM, options);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, EndsWith("Output written to graph.ps\n"));
    EXPECT_THAT(file_contents(folder_ / "graph.ps"), EndsWith("%%EOF\n"));
    EXPECT_TRUE(fs::is_empty(temporary));
    c.check();
    fs::remove_all(scratch);
    fs::remove(precious);
    fs::remove(folder_ / "graph.ps");
  }
}

// A working folder that takes no files: the test load of PostScript keeps its scratch file in the
// temporary folder instead, and the print to a file elsewhere is made. Nothing is left in either.
TEST_F(FaultsTest, AWorkingFolderThatTakesNoFilesStillPrintsToAFileElsewhere) {
  const fs::path locked = folder_ / "locked";
  const fs::path temporary = folder_ / "tmp";
  fs::create_directory(locked);
  fs::create_directory(temporary);
  const bool as_root = geteuid() == 0;
  if (as_root && !private_mounts_can_be_made()) GTEST_SKIP() << "no private mount namespace here for root";
  if (!as_root) fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string in_locked = "cd locked && export TMPDIR=\"$1\" && unset XDG_RUNTIME_DIR";
  const std::string keys = kPostScriptToFile + "../graph.ps\n" + kPrint;
  ProgramResult result;
  if (as_root) {
    result = run_in_private_mounts(folder_, keys, "mount --bind locked locked && mount -o remount,bind,ro locked && " + in_locked,
                                   {temporary.string()});
  } else {
    RunOptions options;
    options.arguments = {"-c", in_locked + " && exec \"$0\" \"$2\"", RIZE_PROGRAM, temporary.string(), kSample};
    options.keys = kUpToTheDialogue + keys;
    options.working_directory = folder_.string();
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    result = rize_test::run_program("/bin/sh", options);
  }
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_THAT(result.standard_output, EndsWith("Output written to ../graph.ps\n"));
  EXPECT_THAT(file_contents(folder_ / "graph.ps"), EndsWith("%%EOF\n"));
  EXPECT_TRUE(fs::is_empty(locked));
  EXPECT_TRUE(fs::is_empty(temporary));
}

// The file is taken away while the print runs (a large picture takes a while): the print's
// output is lost, which is its failure, and nothing now at that name is touched.
TEST_F(FaultsTest, AFileTakenAwayDuringThePrintIsAWriteError) {
  const fs::path picture = folder_ / "graph.pcx";
  struct Case {
    const char* what;
    std::function<void()> take_away;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"removed", [&] { fs::remove(picture); }, [&] { EXPECT_FALSE(fs::exists(picture)); }},
      {"replaced by another file",
       [&] {
         std::ofstream(folder_ / "other.pcx") << "someone else's picture";
         fs::rename(folder_ / "other.pcx", picture);
       },
       [&] { EXPECT_EQ(file_contents(picture), "someone else's picture"); }},
      // The user's new name for the half page is theirs: neither emptied nor removed.
      {"renamed", [&] { fs::rename(picture, folder_ / "kept.pcx"); },
       [&] {
         EXPECT_FALSE(fs::exists(picture));
         EXPECT_GT(fs::file_size(folder_ / "kept.pcx"), 0u);
         fs::remove(folder_ / "kept.pcx");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(picture);
    ProgramResult result;
    std::thread program([&] { result = run(pcx_keys(10000, 10000, "graph.pcx") + kPrint); });
    // The print has made the picture and written its first block (the test load's look at the
    // name leaves no file, and never one with bytes).
    const bool opened = wait_until([&] {
      std::error_code unknown;
      return fs::file_size(picture, unknown) > 0 && !unknown;
    });
    if (opened) c.take_away();
    program.join();
    ASSERT_TRUE(opened) << result.standard_output;
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, EndsWith("Printer driver error: BGIPRT: File write error\n"));
    expect_no_output_reported(result);
    c.check();
  }
}


// A disk that fills in the middle of the print: the job fails, and no partial page is left. A file
// the print made is removed; a file that was there before keeps its old contents, and nothing of the
// job's new file is left beside it.
TEST_F(FaultsTest, ADiskThatFillsDuringThePrintKeepsNoPartialPage) {
  if (!private_mounts_can_be_made()) GTEST_SKIP() << "no private mount namespace here for a small disk";
  fs::create_directory(folder_ / "small");
  struct Case {
    const char* what;
    std::string file;
    std::string keys;
    std::string before;  // shell commands that fill the small disk's folder first
    std::string left;    // what the shell finds at the output's name afterwards, then the folder's names
  };
  const std::vector<Case> cases = {
      {"a picture", "small/graph.pcx", pcx_keys(6000, 6000, "small/graph.pcx") + kPrint, "true", "gone\n"},
      {"a binary file", "small/graph.ps", kPostScriptToFile + "small/graph.ps\n" + kPrint, "true", "gone\n"},
      {"an existing binary file", "small/graph.ps", kPostScriptToFile + "small/graph.ps\n" + kPrint,
       "echo keep > small/graph.ps", "keep\ngraph.ps\n"},
      {"an existing picture", "small/graph.pcx", pcx_keys(6000, 6000, "small/graph.pcx") + kPrint,
       "echo keep > small/graph.pcx", "keep\ngraph.pcx\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramResult result = run_in_private_mounts(
        folder_, c.keys, "mount -t tmpfs -o size=32k rize-small small && " + c.before, {c.file},
        "if [ -e \"$1\" ]; then cat \"$1\" >&2; else echo gone >&2; fi; ls -A small >&2;");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, c.left);
    EXPECT_THAT(result.standard_output, EndsWith("Printer driver error: BGIPRT: File write error\n"));
    expect_no_output_reported(result);
  }
}

// The printer's side of a named pipe reads the start of the job, then goes away: the rest of the
// job cannot be written. The PostScript page is larger than the pipe holds, so the job is still
// going when the reader leaves.
TEST_F(FaultsTest, AReaderThatGoesAwayInTheMiddleOfAJobFailsIt) {
  const fs::path pipe = folder_ / "printer";
  struct Case {
    const char* what;
    std::string destination;  // the destination menu's key, and a file name for the binary file
    std::string device;       // the port's device, stood in for by the pipe; empty for the binary file
    std::string expected_end;
  };
  const bool ports = private_mounts_can_be_made();
  std::vector<Case> cases = {
      {"a binary file", rize_test::to_binary_file(pipe.native()), "",
       "Printer driver error: BGIPRT: File write error\n"},
  };
  if (ports) {
    cases.push_back({"LPT1", "1", "/dev/lp0", "Printer driver error: BGIPRT: Printer i/o error\n"});
    cases.push_back({"COM2", "4", "/dev/ttyS1", "Printer driver error: BGIPRT: Printer i/o error\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Open from the start, so that neither the dialogue's test of the name nor the print waits.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string keys = kPostScript + c.destination + kPrint;
    ProgramResult result;
    std::thread program([&] {
      // The port's device is stood in for by a link to the pipe, in a /dev of the program's own.
      result = c.device.empty() ? run(keys)
                                : run_in_private_mounts(folder_, keys, "mount -t tmpfs rize-ports /dev && ln -s \"$1\" \"$2\"",
                                                        {pipe.string(), c.device});
    });
    const bool started = wait_until([&] {
      int waiting = 0;
      return ioctl(reader, FIONREAD, &waiting) == 0 && waiting > 0;
    });
    char start[1000];
    const ssize_t got = ::read(reader, start, sizeof start);
    ::close(reader);
    program.join();
    ASSERT_TRUE(started);
    EXPECT_GT(got, 0);
    EXPECT_EQ(result.signal, 0) << "the job fails, the program goes on";
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, EndsWith(c.expected_end));
    expect_no_output_reported(result);
    EXPECT_TRUE(fs::is_fifo(pipe));
  }
  if (!ports) std::cout << "[ NOTE     ] no private mount namespace here: the ports were not stood in for\n";
}

// Answers the dialogue on a terminal without graphics up to the text-form question of a PostScript
// print to `file`.
bool answer_up_to_the_question(PtySession& session, const std::string& file) {
  const rize_test::PromptKeys steps = rize_test::prompts_through_the_dialogue(
      rize_test::postscript_to_file_prompts(),
      {{"Output file name (EXIT to quit) >> ", file + "\r"}, {"Press any key continue:", " "}});
  for (const auto& [prompt, keys] : steps) {
    if (!session.wait_for(prompt)) return false;
    session.send(keys);
  }
  return session.wait_for("Ready to print (ESC aborts)  ");
}

// The driver file goes, or is damaged, after the test load has read it: the print uses the driver
// the test load checked.
TEST_F(FaultsTest, ADriverFileThatGoesAfterTheTestLoadStillPrints) {
  const fs::path program = folder_ / "rize";
  const fs::path driver = folder_ / "PSBGI.BGI";
  fs::copy_file(RIZE_PROGRAM, program);
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"removed", [&] { fs::remove(driver); }},
      {"damaged", [&] { std::ofstream(driver, std::ios::trunc) << "RIZE printer driver\nbroken\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(fs::path(RIZE_PROGRAM).parent_path() / "PSBGI.BGI", driver, fs::copy_options::overwrite_existing);
    PtyOptions options;
    options.arguments = {kSample};
    options.working_directory = folder_.string();
    options.environment = {"TERM=dumb", "DISPLAY", "WAYLAND_DISPLAY"};
    PtySession session(program.string(), options);
    ASSERT_TRUE(answer_up_to_the_question(session, "graph.ps"));
    c.change();
    session.send("p");
    ProgramResult result = session.wait_exit();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_THAT(result.standard_output, HasSubstr("Plot statistics: "));
    EXPECT_THAT(result.standard_output, EndsWith("Output written to graph.ps\r\n"));
    EXPECT_THAT(file_contents(folder_ / "graph.ps"), EndsWith("%%EOF\n"));
  }
}

// Standard output closed, on a full disk, or a pipe whose reader has gone: the run never hangs, and
// its status tells that the texts were lost. The print itself still happens, and no text meant for
// standard output ends up in the printed file.
TEST_F(FaultsTest, StandardOutputThatCannotBeWrittenEndsTheRunWithAStatus) {
  struct Case {
    const char* what;
    const char* command;
    std::string expected_error;
    bool prints;
  };
  const std::vector<Case> cases = {
      {"closed", "\"$0\" \"$1\" >&-; echo \"status $?\" >&2", "rize: standard output could not be written\nstatus 1\n",
       true},
      {"closed with standard error", "\"$0\" \"$1\" >&- 2>&-; echo \"status $?\" >&2", "status 1\n", true},
      {"a full disk", "\"$0\" \"$1\" >/dev/full; echo \"status $?\" >&2",
       "rize: standard output could not be written\nstatus 1\n", true},
      // A refused file's message lost: no status 0 either.
      {"a full disk and a refused file", "\"$0\" refused.vts >/dev/full; echo \"status $?\" >&2",
       "rize: standard output could not be written\nstatus 1\n", false},
      // Ended by SIGPIPE at its first text, as a program in a pipe is. The pipe's reader opens it
      // and is gone before the program starts.
      {"a pipe whose reader has gone",
       "mkfifo gone && { { exec 3<gone; } & exec 4>gone; wait; \"$0\" \"$1\" >&4; echo \"status $?\" >&2; }",
       "status 141\n", false},
  };
  std::ofstream(folder_ / "refused.vts") << "not a test-results file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder_ / "graph.ps");
    RunOptions options;
    options.arguments = {"-c", c.command, RIZE_PROGRAM, kSample};
    options.keys = kUpToTheDialogue + kPostScriptToFile + "graph.ps\n" + kPrint;
    options.working_directory = folder_.string();
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    ProgramResult result = rize_test::run_program("/bin/sh", options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, c.expected_error);
    if (c.prints) {
      const std::string printed = file_contents(folder_ / "graph.ps");
      EXPECT_THAT(printed, testing::StartsWith("%!PS"));
      EXPECT_THAT(printed, EndsWith("%%EOF\n"));
      EXPECT_THAT(printed, Not(HasSubstr("Plot statistics")));
    } else {
      EXPECT_FALSE(fs::exists(folder_ / "graph.ps"));
    }
  }
}

}  // namespace
