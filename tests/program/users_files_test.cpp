// The user's files and the print's destinations: a port set to the file being graphed, named pipes
// and devices as outputs, an existing file's owner, group, mode, attributes and other names, a file
// in a folder that takes no new file, and the scratch file's name. Each run is the built program,
// bounded in time, and what it leaves is read back from the file system.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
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
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

using rize_test::kPcxPicture;
using rize_test::kPostScript;
using rize_test::kPostScriptToFile;
using rize_test::kPrint;
using rize_test::kSample;
using rize_test::kUpToTheDialogue;
constexpr std::chrono::seconds kRunLimit{10};

struct FileFacts {
  ino_t inode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t names = 0;
};

FileFacts facts_of(const fs::path& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return {};
  return {file.st_ino, file.st_uid, file.st_gid, static_cast<mode_t>(file.st_mode & 07777), file.st_nlink};
}

// Reads a named pipe from before the program opens it until the program has closed it again: the
// reader is there all along, as a printer's spooler would be.
class PipeReader {
 public:
  explicit PipeReader(const fs::path& pipe) : fd_(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    bytes_ = std::async(std::launch::async, [this] { return read_until_the_writer_leaves(); });
  }
  ~PipeReader() {
    if (bytes_.valid()) bytes_.wait();
    if (fd_ >= 0) ::close(fd_);
  }
  std::string bytes() { return bytes_.get(); }

 private:
  // Linux tells a hang-up only once a writer has come and gone, so a reader that is early waits.
  std::string read_until_the_writer_leaves() const {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd wanted{fd_, POLLIN, 0};
      if (poll(&wanted, 1, 100) <= 0) continue;
      char block[65536];
      const ssize_t n = ::read(fd_, block, sizeof block);
      if (n > 0) {
        got.append(block, static_cast<std::size_t>(n));
      } else if (n == 0 && (wanted.revents & POLLHUP)) {
        break;
      }
    }
    return got;
  }

  int fd_;
  std::future<std::string> bytes_;
};

class UsersFilesTest : public testing::Test {
 protected:
  ProgramResult run(const std::string& keys, std::vector<std::string> environment = {},
                    const std::string& results = "res.vts") {
    RunOptions options;
    options.arguments = {results};
    options.keys = kUpToTheDialogue + keys;
    options.working_directory = folder_.string();
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "TMPDIR=" + temporary_.string()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.time_limit = kRunLimit;
    return rize_test::run_program(RIZE_PROGRAM, options);
  }

  void SetUp() override {
    fs::copy_file(kSample, folder_ / "res.vts");
    fs::create_directory(temporary_);
  }

  std::string sample_ = file_contents(kSample);
  const rize_test::TemporaryFolder temporary_folder_{"users-files"};
  const fs::path folder_ = temporary_folder_.path();
  const fs::path temporary_ = folder_ / "tmp";
};

void expect_not_reported_as_printed(const ProgramResult& result) {
  EXPECT_THAT(result.standard_output, Not(HasSubstr("Plot statistics")));
  EXPECT_THAT(result.standard_output, Not(HasSubstr("Output written to")));
}

// The file being graphed, under any name or link, through the variables or the ports file, is
// never a port's output: nothing is written, and the message says why.
TEST_F(UsersFilesTest, APortSetToTheResultsFileNeverPrintsOverIt) {
  fs::create_symlink("res.vts", folder_ / "link.vts");
  fs::create_hard_link(folder_ / "res.vts", folder_ / "second.vts");
  fs::create_directories(folder_ / "config/rize");
  const std::string results = (folder_ / "res.vts").string();
  struct Case {
    const char* what;
    std::string destination_key;
    std::string named;  // the port's setting as it names the file
    bool in_the_ports_file;
    std::string port;
  };
  const std::vector<Case> cases = {
      {"LPT1 by the variable", "1", results, false, "LPT1"},
      {"COM2 through a symbolic link", "4", (folder_ / "link.vts").string(), false, "COM2"},
      {"LPT2 as another name of the file", "2", (folder_ / "second.vts").string(), false, "LPT2"},
      {"LPT1 in the ports file", "1", results, true, "LPT1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(folder_ / "config/rize/ports", std::ios::trunc) << (c.in_the_ports_file ? c.port + " = " + c.named + "\n" : "");
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + (folder_ / "config").string()};
    if (!c.in_the_ports_file) environment.push_back("RIZE_" + c.port + "=" + c.named);
    ProgramResult result = run(kPostScript + c.destination_key + kPrint, environment);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output,
                EndsWith("Printer driver error: BGIPRT: File open error\n\"" + c.named +
                         "\" is the test-results file being graphed; nothing is printed over it.\n"));
    expect_not_reported_as_printed(result);
    EXPECT_EQ(file_contents(folder_ / "res.vts"), sample_);
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.vts"));
    EXPECT_EQ(facts_of(folder_ / "res.vts").names, 2u);
  }
}

// A named pipe named as the output, as the picture or as a port's device is opened once, by the
// print, and its reader gets the whole page; the dialogue only looks at it. A pipe without a reader
// is a printer off line, which Esc gives up on. A device takes the page as it is.
TEST_F(UsersFilesTest, NamedPipesAndDevicesGetTheWholePageOnce) {
  const fs::path pipe = folder_ / "printer.fifo";
  const std::string page_start_postscript = "%!PS";
  const std::string page_start_pcx = "\x0a\x05\x01\x01";
  struct Case {
    const char* what;
    std::string keys;
    std::vector<std::string> environment;
    bool reader;
    std::string expected_end;
    std::string page_start;  // what the reader's bytes begin with; empty: no page
  };
  // The picture's fields: 8640 x 480 dots in 2 colours, into the pipe.
  const std::string pcx = "8640\r480\r2\rprinter.fifo\ny";
  const std::vector<Case> cases = {
      {"the binary file, with a reader", kPostScriptToFile + std::string("printer.fifo\n") + kPrint, {}, true,
       "Output written to printer.fifo\n", page_start_postscript},
      {"the picture, with a reader", kPcxPicture + pcx + kPrint, {}, true, "raster pass(es)\n", page_start_pcx},
      {"LPT1 set to the pipe, with a reader", kPostScript + "1" + kPrint, {"RIZE_LPT1=" + pipe.string()}, true,
       "raster pass(es)\n", page_start_postscript},
      {"the binary file, no reader, Esc at the question", kPostScriptToFile + std::string("printer.fifo\n") + kPrint + "\x1b",
       {}, false, "Printer driver error: BGIPRT: Printer is offline\n", ""},
      {"a device as the binary file", kPostScriptToFile + std::string("/dev/null\n") + kPrint, {}, false,
       "Output written to /dev/null\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::optional<PipeReader> reader;
    if (c.reader) reader.emplace(pipe);
    ProgramResult result = run(c.keys, c.environment);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, EndsWith(c.expected_end));
    if (!c.reader) continue;
    const std::string page = reader->bytes();
    EXPECT_THAT(page, StartsWith(c.page_start));
    if (c.page_start == page_start_postscript) {
      EXPECT_THAT(page, EndsWith("%%EOF\n"));
    } else {
      // The PCX header, 2 colours, one plane of 8640 / 8 bytes a row, and 480 rows in run-lengths.
      EXPECT_GT(page.size(), 128u + 480u);
    }
  }
}

// Printing over an existing file keeps everything of it but its page: its owner, group and mode,
// its extended attributes, and its other names, which show the new page too.
TEST_F(UsersFilesTest, PrintingOverAFileKeepsItsOwnerGroupModeAttributesAndNames) {
  const fs::path file = folder_ / "graph.ps";
  const bool as_root = geteuid() == 0;
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: the case cannot be made here
    std::vector<std::string> names;
  };
  auto plain = [&](mode_t mode) {
    std::ofstream(file) << "the older page\n";
    return chmod(file.c_str(), mode) == 0;
  };
  std::vector<Case> cases = {
      {"a file of one name", [&] { return plain(0640); }, {"graph.ps", "res.vts", "tmp"}},
      {"a file with another name", [&] { return plain(0644) && link(file.c_str(), (folder_ / "also.ps").c_str()) == 0; },
       {"also.ps", "graph.ps", "res.vts", "tmp"}},
      {"an extended attribute",
       [&] {
         const char note[] = "kept";
         return plain(0600) && setxattr(file.c_str(), "user.rize-note", note, sizeof note - 1, 0) == 0;
       },
       {"graph.ps", "res.vts", "tmp"}},
  };
  if (as_root) {
    cases.push_back({"someone else's file", [&] { return plain(0664) && chown(file.c_str(), 65534, 65534) == 0; },
                     {"graph.ps", "res.vts", "tmp"}});
    cases.push_back({"a file of another group", [&] { return plain(0660) && chown(file.c_str(), 0, 65534) == 0; },
                     {"graph.ps", "res.vts", "tmp"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    fs::remove(folder_ / "also.ps");
    if (!c.make()) {
      std::cout << "[ NOTE     ] " << c.what << " cannot be made here; left out\n";
      continue;
    }
    const FileFacts before = facts_of(file);
    ProgramResult result = run(kPostScriptToFile + std::string("graph.ps\n") + kPrint);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, EndsWith("Output written to graph.ps\n"));
    const std::string page = file_contents(file);
    EXPECT_THAT(page, StartsWith("%!PS"));
    EXPECT_THAT(page, EndsWith("%%EOF\n"));
    const FileFacts after = facts_of(file);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.names, before.names);
    if (before.names > 1) {
      EXPECT_EQ(after.inode, before.inode);
      EXPECT_EQ(file_contents(folder_ / "also.ps"), page);
    }
    char note[16] = {};
    if (getxattr(file.c_str(), "user.rize-note", note, sizeof note) >= 0 || std::string(c.what) == "an extended attribute") {
      EXPECT_STREQ(note, "kept");
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << "no page file is left beside it";
    EXPECT_TRUE(fs::is_empty(temporary_));
  }
}

// An unprivileged user's existing picture in a folder where that user can make no file: the page is
// made in the temporary folder first, so Esc or Ctrl+C in the middle of the print leaves the picture
// as it was, and a print that ends well writes it into the same file. Root runs the program as
// nobody, since root can make files anywhere.
TEST_F(UsersFilesTest, AStoppedPrintInAFolderThatTakesNoNewFileLeavesTheFileAsItWas) {
  const bool as_root = geteuid() == 0;
  if (as_root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv here to run as another user";
  const uid_t user = as_root ? 65534 : geteuid();
  const gid_t group = as_root ? 65534 : getegid();
  const fs::path locked = folder_ / "locked";
  const fs::path picture = locked / "old.pcx";
  const std::string older = "an older picture";
  struct Case {
    const char* what;
    int size;
    std::string stop;  // typed once the print runs; empty: the print goes to its end
  };
  const std::vector<Case> cases = {
      {"Esc", 10000, "\x1b"},
      {"Ctrl+C", 10000, "\x03"},
      {"to its end", 640, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(locked);
    fs::create_directory(locked);
    std::ofstream(picture) << older;
    ASSERT_EQ(chown(picture.c_str(), user, group), 0);
    ASSERT_EQ(chown(temporary_.c_str(), user, group), 0);
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    const FileFacts before = facts_of(picture);
    PtyOptions options;
    options.arguments = {kSample};
    if (as_root) options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", RIZE_PROGRAM, kSample};
    options.working_directory = locked.string();
    options.environment = {"TERM=dumb", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "TMPDIR=" + temporary_.string()};
    PtySession session(as_root ? "/usr/bin/setpriv" : RIZE_PROGRAM, options);
    const std::string size = std::to_string(c.size) + "\r";
    const rize_test::PromptKeys steps =
        rize_test::prompts_through_the_dialogue(rize_test::dialogue_prompts("BITMAP", 0),
                                                {{"PCX X size (suggest 640) >> ", size},
                                                 {"PCX Y size (suggest 480) >> ", size},
                                                 {"Number of colors (2, 16, or 256) >> ", "2\r"},
                                                 {"PCX output file name (suggest VTS.PCX) >> ", "old.pcx\r"},
                                                 {"OK? (Y or N) >> ", "y"},
                                                 {"Press any key continue:", " "},
                                                 {"Ready to print (ESC aborts)  ", "p"}});
    for (const auto& [prompt, keys] : steps) {
      ASSERT_TRUE(session.wait_for(prompt)) << "waiting for " << prompt << " after:\n" << session.output();
      session.send(keys);
    }
    if (!c.stop.empty()) {
      ASSERT_TRUE(session.wait_for("Printing (<ESC> exits)")) << session.output();
      session.send(c.stop);
    }
    ProgramResult result = session.wait_exit();
    EXPECT_FALSE(result.timed_out);
    const FileFacts after = facts_of(picture);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.owner, user);
    EXPECT_EQ(after.mode, before.mode);
    if (c.stop.empty()) {
      EXPECT_THAT(result.standard_output, HasSubstr("Plot statistics"));
      EXPECT_THAT(file_contents(picture), StartsWith("\x0a\x05"));
    } else {
      EXPECT_THAT(result.standard_output, Not(HasSubstr("Plot statistics")));
      EXPECT_EQ(file_contents(picture), older);
    }
    EXPECT_TRUE(fs::is_empty(temporary_));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(locked)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"old.pcx"});
    ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  }
}

}  // namespace
