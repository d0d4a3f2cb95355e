// Tests of the private CUPS scheduler against the real cupsd and CUPS's own command-line tools.
#include "private_cups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temporary_folder.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rize_test::PrivateCups;
using rize_test::SocketPrinter;
using rize_test::TemporaryFolder;
using Jobs = std::vector<PrivateCups::Job>;

// A macro rather than a function, because GTEST_SKIP() returns from the function it stands in:
// called in a helper, it would leave the helper and let the test go on without a scheduler.
#define SKIP_UNLESS_RUNNING(cups)                   \
  if (!(cups).running()) {                          \
    GTEST_SKIP() << (cups).why_not_running();       \
  }

// Polls `condition` (which asks the scheduler) until it holds or `limit` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  return rize_test::wait_until(condition, limit, 50ms);
}

// Serves failure messages and also comparisons: two lists are equal in id, title, state and order
// when their texts are. One job gives `1 "waits for paper" processing; `, and an empty list gives
// "no jobs".
std::string describe(const Jobs& jobs) {
  std::string text;
  for (const PrivateCups::Job& job : jobs) text += std::to_string(job.id) + " \"" + job.title + "\" " + job.state + "; ";
  return text.empty() ? "no jobs" : text;
}

// Puts a space after each word, the last one included, so {"none"} becomes "none " and an empty
// list becomes "". Tests that compare with this text depend on both.
std::string describe(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += word + " ";
  return text;
}

bool has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The predicate holds its own copy of `state`, so it does not depend on how long the argument
// lives. The size is checked first, so an empty list is simply "not yet" and jobs[0] is not read;
// a queue with two jobs does not satisfy it either.
std::function<bool(const Jobs&)> one_job_in(const std::string& state) {
  return [state](const Jobs& jobs) { return jobs.size() == 1 && jobs[0].state == state; };
}

// Every byte value, then a run of line ends, NULs and high bytes that a text filter would change.
std::string all_bytes() {
  std::string bytes;
  // The counter is an int because a char could not reach 256, and the loop would not end.
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  // The length 6 is given because of the NUL in the literal; without it the string would end after
  // "\r\n\n". The result is 256 + 64 * 6 = 640 bytes.
  for (int round = 0; round < 64; ++round) bytes += std::string("\r\n\n\0\xff\x1b", 6);
  return bytes;
}

// Sends `bytes` as a raw job titled `title` to `queue`.
bool print(PrivateCups& cups, const std::string& queue, const std::string& title, const std::string& bytes) {
  // lp is given no file name, so it reads the document from its standard input. A refused job
  // makes this return false, with lp's message left in last_error().
  return cups.run_tool("lp", {"-d", queue, "-o", "raw", "-t", title}, bytes);
}

TEST(PrivateCupsTest, PrintsQueueDeliversTheJobByteForByteAndKeepsItCompleted) {
  TemporaryFolder out("cups-out");
  PrivateCups cups;
  SKIP_UNLESS_RUNNING(cups);
  const fs::path device = out.path() / "job";
  ASSERT_TRUE(cups.add_raw_queue("rawq", device.string())) << cups.last_error();
  const std::string bytes = all_bytes();
  // The title has two-byte UTF-8 characters, to show that it comes back from the scheduler
  // unchanged. lp returns once the job is queued, not once it is printed, hence the wait before
  // the device file is read.
  ASSERT_TRUE(print(cups, "rawq", "Cells test 12 \xc3\xa9t\xc3\xa9", bytes)) << cups.last_error();

  ASSERT_TRUE(cups.wait_for_jobs("rawq", one_job_in("completed")))
      << describe(cups.jobs("rawq")) << cups.last_error() << cups.log();
  const Jobs jobs = cups.jobs("rawq");
  EXPECT_EQ(jobs[0].title, "Cells test 12 \xc3\xa9t\xc3\xa9");
  EXPECT_GT(jobs[0].id, 0);
  // Compared inside EXPECT_TRUE so that a failure reports the two sizes instead of dumping 640
  // binary bytes.
  EXPECT_TRUE(rize_test::file_contents(device) == bytes) << "the device file holds " << rize_test::file_contents(device).size() << " bytes of "
                                          << bytes.size();

  // A second job replaces the first in the device file, and both stay listed in order.
  ASSERT_TRUE(print(cups, "rawq", "second", "short")) << cups.last_error();
  // Looking at the second job is enough, as the first was already seen completed. The size test
  // comes first because all[1] does not exist until the new job is listed.
  ASSERT_TRUE(cups.wait_for_jobs("rawq", [](const Jobs& all) {
    return all.size() == 2 && all[1].state == "completed";
  })) << describe(cups.jobs("rawq"));
  const Jobs both = cups.jobs("rawq");
  EXPECT_LT(both[0].id, both[1].id);
  EXPECT_EQ(both[1].title, "second");
  // Five bytes after 640: a device file that was overwritten in place without being cut would
  // still show the tail of the first job.
  EXPECT_EQ(rize_test::file_contents(device), "short");
  EXPECT_FALSE(fs::exists(device.string() + ".part"));
}

TEST(PrivateCupsTest, PrinterWithoutPaperReportsMediaEmptyUntilReleased) {
  TemporaryFolder out("cups-out");
  PrivateCups cups;
  SKIP_UNLESS_RUNNING(cups);
  const fs::path device = out.path() / "job";
  ASSERT_TRUE(cups.add_raw_queue("nopaper", device.string(), PrivateCups::Printer::has_no_paper)) << cups.last_error();
  ASSERT_TRUE(print(cups, "nopaper", "waits for paper", "page")) << cups.last_error();

  // Polled, since the scheduler learns of the missing paper some time after lp has returned.
  ASSERT_TRUE(eventually([&] { return has(cups.printer_state_reasons("nopaper"), "media-empty-error"); }))
      << "printer-state-reasons: " << describe(cups.printer_state_reasons("nopaper")) << cups.last_error();
  // The reason must also be visible to a user of the command-line tools; -l makes lpstat add the
  // details of the printer's state.
  ASSERT_TRUE(cups.run_tool("lpstat", {"-l", "-p", "nopaper"})) << cups.last_error();
  EXPECT_NE(cups.last_output().find("media-empty-error"), std::string::npos) << cups.last_output();
  // The id is 1 because the scheduler is this test's own and this is its first job. The job still
  // counts as processing while the printer waits for paper.
  EXPECT_EQ(describe(cups.jobs("nopaper")), describe(Jobs{{1, "waits for paper", "processing"}}));
  EXPECT_FALSE(fs::exists(device));

  // Nothing is sent again: the job that was waiting must go on by itself and reach the device
  // file.
  cups.release_printers();
  ASSERT_TRUE(cups.wait_for_jobs("nopaper", one_job_in("completed"))) << describe(cups.jobs("nopaper")) << cups.log();
  EXPECT_EQ(rize_test::file_contents(device), "page");
  // Polled as well, because the reason may be cleared a moment after the job is listed as
  // completed.
  EXPECT_TRUE(eventually([&] { return !has(cups.printer_state_reasons("nopaper"), "media-empty-error"); }))
      << describe(cups.printer_state_reasons("nopaper"));
}

TEST(PrivateCupsTest, SlowPrinterPrintsOnlyOnceReleased) {
  TemporaryFolder out("cups-out");
  PrivateCups cups;
  SKIP_UNLESS_RUNNING(cups);
  const fs::path device = out.path() / "job";
  ASSERT_TRUE(cups.add_raw_queue("slow", device.string(), PrivateCups::Printer::takes_forever)) << cups.last_error();
  ASSERT_TRUE(print(cups, "slow", "slow job", "late page")) << cups.last_error();
  // The job must be seen in progress before the device file is looked for. Otherwise the missing
  // file could just mean that printing had not begun.
  ASSERT_TRUE(cups.wait_for_jobs("slow", one_job_in("processing"))) << describe(cups.jobs("slow"));
  EXPECT_FALSE(fs::exists(device));
  // This is what sets the slow printer apart from the one without paper: both hold their job in
  // "processing", but this one gives no such reason for it.
  EXPECT_FALSE(has(cups.printer_state_reasons("slow"), "media-empty-error"));

  cups.release_printers();
  ASSERT_TRUE(cups.wait_for_jobs("slow", one_job_in("completed"))) << describe(cups.jobs("slow")) << cups.log();
  EXPECT_EQ(rize_test::file_contents(device), "late page");
}

TEST(PrivateCupsTest, DisabledQueueIsStoppedAndHoldsItsJobs) {
  TemporaryFolder out("cups-out");
  PrivateCups cups;
  SKIP_UNLESS_RUNNING(cups);
  const fs::path device = out.path() / "job";
  ASSERT_TRUE(cups.add_raw_queue("halted", device.string())) << cups.last_error();
  // Disabling stops the printing but not the accepting, so the print() below must still succeed. A
  // queue that rejects jobs, as in the next test, is the opposite case.
  ASSERT_TRUE(cups.disable("halted")) << cups.last_error();

  ASSERT_TRUE(cups.run_tool("lpstat", {"-p", "halted"})) << cups.last_error();
  EXPECT_NE(cups.last_output().find("disabled"), std::string::npos) << cups.last_output();
  EXPECT_TRUE(has(cups.printer_state_reasons("halted"), "paused")) << describe(cups.printer_state_reasons("halted"));
  ASSERT_TRUE(print(cups, "halted", "held back", "page")) << cups.last_error();
  // "pending", not "processing": a stopped printer does not start the job, so no backend runs and
  // no device file appears.
  ASSERT_TRUE(cups.wait_for_jobs("halted", one_job_in("pending"))) << describe(cups.jobs("halted"));
  EXPECT_FALSE(fs::exists(device));
}

TEST(PrivateCupsTest, RejectingQueueRefusesJobsAndBadQueuesAreReported) {
  TemporaryFolder out("cups-out");
  PrivateCups cups;
  SKIP_UNLESS_RUNNING(cups);
  ASSERT_TRUE(cups.add_raw_queue("closed", (out.path() / "job").string())) << cups.last_error();
  ASSERT_TRUE(cups.reject("closed")) << cups.last_error();

  EXPECT_FALSE(print(cups, "closed", "refused", "page"));
  // The text is lp's own complaint, which shows that the job was refused for the queue's state and
  // not for some other failure, such as an unreachable scheduler.
  EXPECT_NE(cups.last_error().find("not accepting jobs"), std::string::npos) << cups.last_error();
  EXPECT_TRUE(cups.jobs("closed").empty()) << describe(cups.jobs("closed"));

  // CUPS does not allow a slash in a queue name. The error must name lpadmin, so that the reader
  // of a failed test knows which tool refused.
  EXPECT_FALSE(cups.add_raw_queue("bad/name", (out.path() / "other").string()));
  EXPECT_NE(cups.last_error().find("lpadmin"), std::string::npos) << cups.last_error();
  EXPECT_FALSE(cups.disable("no-such-queue"));
  EXPECT_FALSE(cups.last_error().empty());
}

TEST(PrivateCupsTest, TwoSchedulersAtOnceShareNothing) {
  TemporaryFolder out("cups-out");
  PrivateCups first;
  PrivateCups second;
  SKIP_UNLESS_RUNNING(first);
  SKIP_UNLESS_RUNNING(second);
  EXPECT_NE(first.server(), second.server());
  EXPECT_NE(first.folder(), second.folder());
  EXPECT_EQ(first.environment_entry(), "CUPS_SERVER=" + first.server());

  // The queues get the same name but different device files, so a scheduler that saw the other's
  // queues or jobs would be noticed. The map goes by address, in no fixed order, which does not
  // matter for adding one queue to each.
  const std::map<PrivateCups*, std::string> devices = {{&first, (out.path() / "first").string()},
                                                       {&second, (out.path() / "second").string()}};
  for (const auto& [cups, device] : devices) ASSERT_TRUE(cups->add_raw_queue("rawq", device)) << cups->last_error();
  ASSERT_TRUE(print(first, "rawq", "to the first", "one")) << first.last_error();
  ASSERT_TRUE(print(second, "rawq", "to the second", "two")) << second.last_error();
  // The schedulers get different numbers of jobs, one and two. If they shared a job list, the wait
  // for exactly one job in the first would run out.
  ASSERT_TRUE(print(second, "rawq", "to the second again", "three")) << second.last_error();

  ASSERT_TRUE(first.wait_for_jobs("rawq", one_job_in("completed"))) << describe(first.jobs("rawq"));
  ASSERT_TRUE(second.wait_for_jobs("rawq", [](const Jobs& jobs) {
    return jobs.size() == 2 && jobs[0].state == "completed" && jobs[1].state == "completed";
  })) << describe(second.jobs("rawq"));
  EXPECT_EQ(first.jobs("rawq")[0].title, "to the first");
  EXPECT_EQ(rize_test::file_contents(out.path() / "first"), "one");
  // "three" and not "two", since a later job replaces the earlier one in the device file.
  EXPECT_EQ(rize_test::file_contents(out.path() / "second"), "three");
}

// The command lines of all processes, to find a backend left running.
std::vector<std::string> command_lines() {
  std::vector<std::string> lines;
  // If the folder cannot be opened, the error lands here and the loop sees no entries, instead of
  // the test ending in an exception.
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
    std::string line = rize_test::file_contents(entry.path() / "cmdline");
    // The kernel ends each argument with a NUL. As spaces they let a title be found and printed,
    // and they leave a space after the last argument: "lp\0-d\0rawq\0" becomes "lp -d rawq ".
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// When a system folder and the files directly in it were last changed, to tell that none was touched.
std::map<std::string, std::string> system_files_state() {
  std::map<std::string, std::string> state;
  auto note = [&state](const fs::path& path) {
    struct stat status {};
    // lstat looks at a link itself, not at its target. A path that does not exist gets no entry,
    // so a file created or removed between two calls makes the maps differ.
    if (lstat(path.c_str(), &status) != 0) return;
    // The status change time is kept beside the modification time because it also moves when only
    // the mode, owner or name changes, and a program cannot set it back as it can the other.
    state[path.string()] = std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + "/" +
                           std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec);
  };
  for (const char* path : {"/etc/cups", "/var/spool/cups", "/run/cups", "/etc/printcap"}) {
    note(path);
    std::error_code ignored;
    // Goes one level deep. For a path that is a plain file or is absent, opening it as a folder
    // fails and the loop adds nothing.
    for (const fs::directory_entry& entry : fs::directory_iterator(path, ignored)) note(entry.path());
  }
  return state;
}

TEST(PrivateCupsTest, EndsWithNothingLeftAndNeverTouchesTheSystemsFiles) {
  // A running system scheduler changes its own files at any time; then only the log can tell.
  const bool system_scheduler_runs = fs::exists("/run/cups/cups.sock");
  // Must be taken before the scheduler is constructed, or changes made by its start would already
  // be part of the state compared with.
  const std::map<std::string, std::string> before = system_files_state();
  TemporaryFolder out("cups-out");
  // The temporary folder's name makes the title unique, so that processes of another run of this
  // test at the same time are not counted.
  const std::string title = "left waiting " + out.path().filename().string();
  std::string folder;
  {
    // The scheduler lives in an inner block because the checks after it are about what its
    // destructor leaves. `folder` is declared outside so that its value is still there then.
    PrivateCups cups;
    SKIP_UNLESS_RUNNING(cups);
    folder = cups.folder();
    ASSERT_TRUE(cups.add_raw_queue("slow", (out.path() / "job").string(), PrivateCups::Printer::takes_forever))
        << cups.last_error();
    ASSERT_TRUE(print(cups, "slow", title, "never printed")) << cups.last_error();
    ASSERT_TRUE(cups.wait_for_jobs("slow", one_job_in("processing"))) << describe(cups.jobs("slow"));
    // And a socket backend that keeps trying to reach a printer which is switched off.
    SocketPrinter switched_off(cups);
    ASSERT_TRUE(cups.add_socket_queue("off", switched_off.port())) << cups.last_error();
    ASSERT_TRUE(print(cups, "off", title, "never sent")) << cups.last_error();
    ASSERT_TRUE(cups.wait_for_jobs("off", one_job_in("processing"))) << describe(cups.jobs("off"));
    // The waiting backends have the jobs' title among their arguments.
    ASSERT_TRUE(eventually([&] {
      const std::vector<std::string> lines = command_lines();
      // Two lines are expected, one backend for "slow" and one for "off". Without this proof that
      // both were running, finding none of them at the end would show nothing.
      return std::count_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(title) != std::string::npos; }) == 2;
    })) << "the backends are not both running the jobs";

    // The log names the system's files only as part of the fixture's own paths.
    const std::string log = cups.log();
    for (const std::string system_path : {"/etc/cups", "/var/spool/cups", "/run/cups", "/etc/printcap"}) {
      for (std::size_t at = log.find(system_path); at != std::string::npos; at = log.find(system_path, at + 1)) {
        // With the folder "/tmp/x", the text "/tmp/x/etc/cups" has the system path at 6, and the 6
        // characters before it are the folder, so it is accepted. The first test keeps the
        // unsigned subtraction from wrapping round near the start of the log.
        const bool in_the_folder = at >= folder.size() && log.compare(at - folder.size(), folder.size(), folder) == 0;
        // Shows up to 200 characters from the start of the line. On the log's first line rfind()
        // gives npos, and npos + 1 is 0, which is the right start too.
        EXPECT_TRUE(in_the_folder) << system_path << " in the log:\n" << log.substr(log.rfind('\n', at) + 1, 200);
      }
    }
  }
  EXPECT_FALSE(fs::exists(folder));
  // Ending the scheduler must not let the waiting job through to the device.
  EXPECT_FALSE(fs::exists(out.path() / "job"));
  std::string left;
  for (const std::string& line : command_lines())
    if (line.find(title) != std::string::npos) left += line + "\n";
  EXPECT_EQ(left, "");
  // `before` is only comparable when no other scheduler was writing to those folders in the
  // meantime.
  if (!system_scheduler_runs) {
    EXPECT_EQ(system_files_state(), before);
  }
}

// The mounts on the machine's /run and below, as this process sees them: a private /run that
// leaked out of the fixture's namespace would show here.
std::vector<std::string> mounts_on_run() {
  std::vector<std::string> mounts;
  std::istringstream table(rize_test::file_contents("/proc/self/mountinfo"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point;
    fields >> id >> parent >> device >> root >> mount_point;
    // The slash in "/run/" keeps out neighbours such as "/runner". The whole line is kept, so a
    // mount replaced by another at the same place also shows as a difference.
    if (mount_point == "/run" || mount_point.rfind("/run/", 0) == 0) mounts.push_back(line);
  }
  return mounts;
}

// The command lines of the processes in the network namespace `identity` ("net:[...]").
std::vector<std::string> processes_in(const std::string& identity) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
    // A process whose link cannot be read, because it has ended or belongs to someone else, gives
    // an empty string and is passed over. For that reason `identity` must not be empty: it would
    // match exactly those.
    if (fs::read_symlink(entry.path() / "ns" / "net", ignored).string() != identity) continue;
    std::string line = rize_test::file_contents(entry.path() / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    // Unlike command_lines(), this keeps a process with an empty command line. describe() turns it
    // into a single space, so a check against "" still notices it.
    found.push_back(line);
  }
  return found;
}

// Whether one of the command lines runs `program`: begins with its name or has its path.
bool runs(const std::vector<std::string>& lines, const std::string& program) {
  // "/usr/sbin/cupsd -f " matches by its path, with the help of the space that replaced the last
  // NUL; a process title such as "avahi-daemon: running" matches by its beginning.
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(program, 0) == 0 || line.find("/" + program + " ") != std::string::npos;
  });
}

// A one-page PostScript document with a line of text.
constexpr char kPostScriptPage[] =
    "%!PS\n"
    "/Helvetica findfont 24 scalefont setfont\n"
    "72 720 moveto (RIZE battery test) show\n"
    "showpage\n";

TEST(PrivateCupsOwnNetworkTest, RunsItsDaemonsInItsNamespaceAndLeavesNothingBehind) {
  const std::vector<std::string> mounts_before = mounts_on_run();
  const std::string machine_network = fs::read_symlink("/proc/self/ns/net").string();
  TemporaryFolder out("cups-out");
  std::string network;
  std::string folder;
  {
    PrivateCups cups(PrivateCups::Options{.own_network = true});
    SKIP_UNLESS_RUNNING(cups);
    network = cups.network_namespace();
    folder = cups.folder();
    // Ends the test here if the name is empty, since processes_in() would then list unrelated
    // processes.
    ASSERT_NE(network, "");
    EXPECT_NE(network, machine_network);
    const std::vector<std::string> inside = processes_in(network);
    for (const char* daemon : {"cupsd", "dbus-daemon", "avahi-daemon"})
      EXPECT_TRUE(runs(inside, daemon)) << daemon << " is not in the namespace: " << describe(inside);
    // Compared while the daemons run and again after they have ended, because a leaked mount could
    // show at either time.
    EXPECT_EQ(mounts_on_run(), mounts_before);

    // The test reaches the scheduler from outside, through its socket in the fixture's folder.
    ASSERT_TRUE(cups.add_raw_queue("rawq", (out.path() / "job").string())) << cups.last_error();
    ASSERT_TRUE(print(cups, "rawq", "inside", "bytes")) << cups.last_error();
    ASSERT_TRUE(cups.wait_for_jobs("rawq", one_job_in("completed"))) << describe(cups.jobs("rawq")) << cups.log();
    EXPECT_EQ(rize_test::file_contents(out.path() / "job"), "bytes");
  }
  EXPECT_EQ(describe(processes_in(network)), "");
  std::string left;
  // A second search, by the folder's path, finds a process that was started for the fixture but is
  // not in its network namespace.
  for (const std::string& line : command_lines())
    if (line.find(folder) != std::string::npos) left += line + "\n";
  EXPECT_EQ(left, "");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(mounts_on_run(), mounts_before);
}

TEST(PrivateCupsOwnNetworkTest, DriverlessQueueTurnsAPostScriptJobIntoRasterOnItsPrinter) {
  TemporaryFolder out("cups-out");
  PrivateCups cups(PrivateCups::Options{.own_network = true});
  SKIP_UNLESS_RUNNING(cups);
  ASSERT_TRUE(cups.add_driverless_queue("everywhere")) << cups.last_error();
  const fs::path page = out.path() / "page.ps";
  // The stream is a temporary, closed at the end of this statement, so the page is fully written
  // before lp opens it.
  std::ofstream(page) << kPostScriptPage;
  // Calls lp directly because print() asks for a raw job, which would go past the filters this
  // test is about.
  ASSERT_TRUE(cups.run_tool("lp", {"-d", "everywhere", "-t", "driverless page", page.string()})) << cups.last_error();

  ASSERT_TRUE(cups.wait_for_jobs("everywhere", one_job_in("completed")))
      << describe(cups.jobs("everywhere")) << cups.log();
  // The printer may tell of its own job's end a moment after the scheduler has ended its job.
  const std::string printed = describe(Jobs{{1, "driverless page", "completed"}});
  EXPECT_TRUE(eventually([&] { return describe(cups.printer_jobs("everywhere")) == printed; }))
      << describe(cups.printer_jobs("everywhere")) << cups.last_error();
  std::vector<fs::path> documents;
  for (const fs::directory_entry& entry : fs::directory_iterator(cups.printer_documents("everywhere")))
    documents.push_back(entry.path());
  ASSERT_EQ(documents.size(), 1u);
  // The file's name must begin with the printer's job id and a dash: "1-..." passes, "10-..." does
  // not.
  EXPECT_EQ(documents[0].filename().string().rfind("1-", 0), 0u) << documents[0];
  // The printer takes URF and PWG raster; the queue's filters made one of them of the PostScript.
  const std::string document = rize_test::file_contents(documents[0]);
  EXPECT_TRUE(document.rfind("UNIRAST", 0) == 0 || document.rfind("RaS2", 0) == 0)
      << documents[0] << " begins with " << document.substr(0, 16);

  // For a queue name that was not added, both calls give an empty result.
  EXPECT_TRUE(cups.printer_documents("other").empty());
  EXPECT_TRUE(cups.printer_jobs("other").empty());
}

// Each mode of the fixture: the machine's network, or the fixture's own.
class PrivateCupsInEachNetworkTest : public testing::TestWithParam<bool> {
 protected:
  PrivateCupsInEachNetworkTest() : cups_(PrivateCups::Options{.own_network = GetParam()}) {}
  // Declared before the scheduler, so it is destroyed after it: the folder still exists while the
  // scheduler and its backends are being ended.
  TemporaryFolder out_{"cups-out"};
  PrivateCups cups_;
};

TEST_P(PrivateCupsInEachNetworkTest, PostScriptQueueFiltersJobsThroughItsPpdAndShowsItsDeviceId) {
  SKIP_UNLESS_RUNNING(cups_);
  const fs::path device = out_.path() / "job";
  const std::string device_id = "MFG:RIZE;MDL:Test PostScript Printer;CMD:POSTSCRIPT;";
  ASSERT_TRUE(cups_.add_postscript_queue("psq", device.string(), device_id)) << cups_.last_error();
  const fs::path page = out_.path() / "page.ps";
  std::ofstream(page) << kPostScriptPage;
  ASSERT_TRUE(cups_.run_tool("lp", {"-d", "psq", "-t", "PostScript page", page.string()})) << cups_.last_error();

  ASSERT_TRUE(cups_.wait_for_jobs("psq", one_job_in("completed"))) << describe(cups_.jobs("psq")) << cups_.log();
  // pstops wraps the page in DSC comments and the PPD's page size; the drawing arrives unchanged.
  const std::string printed = rize_test::file_contents(device);
  // The page was sent with the plain first line "%!PS", so this longer one can only come from the
  // filters.
  EXPECT_EQ(printed.rfind("%!PS-Adobe-3.0\n", 0), 0u) << printed.substr(0, 200);
  EXPECT_NE(printed.find("%%BeginFeature: *PageSize Letter"), std::string::npos) << printed;
  EXPECT_NE(printed.find("72 720 moveto (RIZE battery test) show"), std::string::npos) << printed;
  EXPECT_NE(printed, kPostScriptPage);

  // The scheduler is reached through a socket file, whose path has to stand as the host part of
  // the URI. A slash would end the host there, so "/tmp/x/sock" is written "%2Ftmp%2Fx%2Fsock".
  std::string socket_host = cups_.server();
  for (std::size_t at = socket_host.find('/'); at != std::string::npos; at = socket_host.find('/', at))
    socket_host.replace(at, 1, "%2F");
  const std::string queue_uri = "ipp://" + socket_host + "/printers/psq";
  ASSERT_TRUE(cups_.run_tool("ipptool", {"-tv", queue_uri, "get-printer-attributes.test"})) << cups_.last_error();
  const std::string attributes = cups_.last_output();
  // The id given to add_postscript_queue() must come back whole, as a client asking over IPP sees
  // it.
  EXPECT_NE(attributes.find("printer-device-id (textWithoutLanguage) = " + device_id), std::string::npos) << attributes;
  EXPECT_NE(attributes.find("printer-make-and-model (textWithoutLanguage) = RIZE tests Test PostScript Printer"),
            std::string::npos);

  // A PPD file puts such values between double quotes, so an id that contains one must be refused,
  // with an error that says why.
  EXPECT_FALSE(cups_.add_postscript_queue("quoted", device.string(), "MDL:\"quoted\";"));
  EXPECT_NE(cups_.last_error().find("quote"), std::string::npos) << cups_.last_error();
}

TEST_P(PrivateCupsInEachNetworkTest, SocketPrinterRefusesUntilItListensThenGetsTheJob) {
  SKIP_UNLESS_RUNNING(cups_);
  // The printer has a port number from the start but does not accept connections until
  // start_listening() is called, which is how a printer that is switched off looks to the backend.
  SocketPrinter printer(cups_);
  ASSERT_TRUE(cups_.add_socket_queue("sockq", printer.port())) << cups_.last_error();
  const std::string bytes = all_bytes();
  ASSERT_TRUE(print(cups_, "sockq", "socket job", bytes)) << cups_.last_error();

  // The socket backend warns within a few milliseconds and tries again after 5 s, 10 s more, ...
  ASSERT_TRUE(eventually([&] {
    return cups_.printer_state_message("sockq") == "The printer may not exist or is unavailable at this time.";
  })) << cups_.printer_state_message("sockq") << cups_.last_error();
  // An unreachable printer shows only in the state message: the reasons stay at "none" and the job
  // stays in "processing". The space after "none" comes from describe().
  EXPECT_EQ(describe(cups_.printer_state_reasons("sockq")), "none ");
  EXPECT_EQ(describe(cups_.jobs("sockq")), describe(Jobs{{1, "socket job", "processing"}}));
  EXPECT_EQ(printer.received(), "");

  // The job is not sent again. The backend's next attempt finds the port open and delivers it, so
  // the wait below has to outlast the pause between two attempts.
  printer.start_listening();
  ASSERT_TRUE(cups_.wait_for_jobs("sockq", one_job_in("completed"))) << describe(cups_.jobs("sockq")) << cups_.log();
  EXPECT_TRUE(printer.received() == bytes) << printer.received().size() << " bytes of " << bytes.size();
}

// Runs each TEST_P above twice, with `false` for the machine's network and `true` for the
// fixture's own.
INSTANTIATE_TEST_SUITE_P(Networks, PrivateCupsInEachNetworkTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // The word becomes the end of the test's name, where GoogleTest allows
                           // only letters, digits and underscores.
                           return info.param ? "OwnNetwork" : "MachinesNetwork";
                         });

}  // namespace
