// The built program printing on the CUPS queues of a scheduler of the test's own, through the ports
// setting: LPT1 set to a raw queue gets exactly the bytes a binary file gets, and a missing or
// refusing queue, a stopped one, a printer without paper, a printer that takes too long and Esc
// while the queue prints each end as on a port, with the queue showing what became of the job.
// Then the printers of today's desktops, in a network of the test's own: PostScript prints on a
// driverless printer, a PostScript printer and a raw queue; a printer's own language is refused
// where its printer cannot take it; a refused page is never reported printed; and a print that
// waits for a printer that does not answer leaves no job behind, however it ends.
// And the ports setting as a run sees it: a line that cannot be read is told once, and so is a
// ports file that is no file of lines (a device, a FIFO, a huge file), without waiting or filling
// memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bgiprt.h"
#include "print_queue.h"
#include "private_cups.h"
#include "program_runner.h"
#include "sample_print.h"
#include "source_printer_table.h"
#include "temporary_folder.h"
#include "test_files.h"
#include "urf_raster.h"

namespace {

namespace fs = std::filesystem;
using rize_test::PrivateCups;
using rize_test::ProgramResult;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

const std::string kSample = RIZE_SOURCE_DIR "/samples/cells.vts";
// The printers here: the LaserJet at 300 dpi on letter, the Epson 9-pin at its lowest density.
const std::string kLaserJet = "HPLJ2";
constexpr int kLaserJet300Mode = 19;
const std::string kLaserJet300 = rize_test::dialogue_keys(kLaserJet, kLaserJet300Mode);
const std::string kEpson9PinLow = rize_test::dialogue_keys("EP9PIN", 16);
constexpr char kLpt1 = '1';
constexpr char kQueue[] = "Raw_Printer";
const std::string kOfflineQuestion = "BGIPRT: Printer is offline - put it right and press a key (ESC aborts) ";
const QueueDocument& kRawPages = printer_language(PrinterLanguage::pcl).queue_document;
const std::string kNoPaperQuestion = "BGIPRT: Printer has no paper - put it right and press a key (ESC aborts) ";

std::vector<std::string> states_of(const std::vector<PrivateCups::Job>& jobs) {
  std::vector<std::string> states;
  for (const PrivateCups::Job& job : jobs) states.push_back(job.state);
  return states;
}

// The program run in `folder` on `keys` (after the notice's key) with `environment`.
ProgramResult run_sample(const fs::path& folder, const std::string& keys, std::vector<std::string> environment) {
  rize_test::RunOptions options;
  options.arguments = {kSample};
  options.keys = " " + keys;
  options.working_directory = folder.string();
  options.environment = std::move(environment);
  options.time_limit = std::chrono::seconds(90);
  return rize_test::run_program(RIZE_PROGRAM, options);
}

// A run in `folder` on a terminal, whose steps are answered as their prompts come, up to the print
// of the LaserJet at 300 dpi on LPT1.
std::unique_ptr<rize_test::PtySession> start_sample_print_on_terminal(const fs::path& folder,
                                                                      std::vector<std::string> environment) {
  rize_test::PtyOptions options;
  options.arguments = {kSample};
  options.working_directory = folder.string();
  environment.insert(environment.end(), {"TERM=dumb", "DISPLAY", "WAYLAND_DISPLAY"});
  options.environment = std::move(environment);
  auto session = std::make_unique<rize_test::PtySession>(RIZE_PROGRAM, options);
  std::vector<std::pair<std::string, std::string>> steps = {
      {"<hit any key to start>", " "},
      {"(y/n)? ", "n"},
      {"Processing the test results \r\n", "\r"},
  };
  std::ranges::copy(rize_test::dialogue_prompts(kLaserJet, kLaserJet300Mode), std::back_inserter(steps));
  steps.insert(steps.end(), {{"Select (0-5) >> ", std::string(1, kLpt1)},
                             {"Press any key continue:", " "},
                             {"Ready to print (ESC aborts)  ", "p"}});
  for (const auto& [prompt, keys] : steps) {
    EXPECT_TRUE(session->wait_for(prompt)) << "waiting for " << prompt << " after:\n" << session->output();
    session->send(keys);
  }
  return session;
}

class CupsPrintTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!cups_.running()) GTEST_SKIP() << "no CUPS scheduler of the test's own: " << cups_.why_not_running();
  }

  // Whether the queue's jobs come to be in `states`, in the order of their ids, within the fixture's
  // wait; the states they were last in when not.
  testing::AssertionResult jobs_become(const std::vector<std::string>& states) {
    if (cups_.wait_for_jobs(kQueue, [&](const auto& jobs) { return states_of(jobs) == states; })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the queue's jobs are " << testing::PrintToString(states_of(cups_.jobs(kQueue)))
                                       << ", not " << testing::PrintToString(states);
  }

  // Adds the test's queue, whose printer writes each job to `device_`.
  void add_queue(PrivateCups::Printer printer = PrivateCups::Printer::prints) {
    ASSERT_TRUE(cups_.add_raw_queue(kQueue, device_.string(), printer)) << cups_.last_error();
  }

  // The environment of a run whose LPT1 is the queue `queue`, set through the ports file.
  std::vector<std::string> lpt1_on(const std::string& queue) {
    const fs::path config = folder_.path() / "config";
    fs::create_directories(config / "rize");
    std::ofstream(config / "rize" / "ports") << "# the test's printer\nLPT1 = cups:" << queue << "\n";
    return {cups_.environment_entry(), "XDG_CONFIG_HOME=" + config.string()};
  }

  ProgramResult run(const std::string& keys, std::vector<std::string> environment) {
    return run_sample(folder_.path(), keys, std::move(environment));
  }

  std::unique_ptr<rize_test::PtySession> start_print_on_terminal(std::vector<std::string> environment) {
    return start_sample_print_on_terminal(folder_.path(), std::move(environment));
  }

  PrivateCups cups_;
  rize_test::TemporaryFolder folder_{"cups"};
  fs::path device_ = folder_.path() / "printer-device";
};

// The page reaches the printer behind the queue byte for byte as a binary file gets it, for a
// raster page larger than a block and an Epson job; set through the ports file and through the
// variable. The job is titled with the graph's title, or the file's name when it has none.
TEST_F(CupsPrintTest, APrintOnLpt1SetToAQueueIsTheBinaryFilesBytes) {
  add_queue();
  struct Case {
    const char* what;
    std::string printer_keys;
    std::string title;
    bool through_the_variable;
    std::string job_title;
  };
  const std::vector<Case> cases = {
      {"LaserJet 300 dpi, ports file", kLaserJet300, "", false, "cells.vts"},
      {"Epson 9-pin, variable, a title", kEpson9PinLow, "Cell 7, 2 A", true, "Cell 7, 2 A"},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string title_keys = "n" + c.title + "\r";
    ProgramResult to_file = run(title_keys + c.printer_keys + rize_test::to_binary_file("page.prn") + " p", {});
    ASSERT_THAT(to_file.standard_output, HasSubstr("Output written to page.prn")) << to_file.standard_error;
    const std::string expected = rize_test::file_contents(folder_.path() / "page.prn");
    ASSERT_GT(expected.size(), 1000u);

    fs::remove(device_);
    std::vector<std::string> environment = c.through_the_variable
                                               ? std::vector<std::string>{cups_.environment_entry(),
                                                                          std::string("RIZE_LPT1=cups:") + kQueue}
                                               : lpt1_on(kQueue);
    ProgramResult to_queue = run(title_keys + c.printer_keys + kLpt1 + " p", environment);
    EXPECT_EQ(to_queue.exit_status, 0) << to_queue.standard_error;
    EXPECT_EQ(to_queue.standard_error, "");
    EXPECT_THAT(to_queue.standard_output, HasSubstr("Plot statistics:"));
    EXPECT_THAT(to_queue.standard_output, Not(HasSubstr("Output written to")));
    const std::vector<PrivateCups::Job> jobs = cups_.jobs(kQueue);
    ASSERT_EQ(jobs.size(), k + 1) << "one job a print";
    EXPECT_EQ(jobs.back().state, "completed") << "the program waits for the job's end";
    EXPECT_EQ(jobs.back().title, c.job_title);
    EXPECT_TRUE(rize_test::file_contents(device_) == expected)
        << "the queue's printer got " << fs::file_size(device_) << " bytes, the file " << expected.size();
  }
}

// A queue that cannot take the job is a port that cannot be opened; nothing is sent.
TEST_F(CupsPrintTest, AMissingOrRefusingQueueIsAPortThatCannotBeOpened) {
  add_queue();
  ASSERT_TRUE(cups_.add_raw_queue("Refusing", (folder_.path() / "other-device").string())) << cups_.last_error();
  ASSERT_TRUE(cups_.reject("Refusing")) << cups_.last_error();
  for (const std::string queue : {"No_Such_Queue", "Refusing"}) {
    SCOPED_TRACE(queue);
    ProgramResult result = run("n\r" + kLaserJet300 + kLpt1 + " p", lpt1_on(queue));
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_THAT(result.standard_output, EndsWith("Printer driver error: BGIPRT: File open error\n"));
  }
  EXPECT_TRUE(cups_.jobs(kQueue).empty());
  EXPECT_TRUE(cups_.jobs("Refusing").empty());

  // No scheduler at all: the same.
  ProgramResult no_scheduler =
      run("n\r" + kLaserJet300 + kLpt1 + " p", {"CUPS_SERVER=" + (folder_.path() / "none.sock").string(),
                                                 std::string("RIZE_LPT1=cups:") + kQueue});
  EXPECT_THAT(no_scheduler.standard_output, EndsWith("Printer driver error: BGIPRT: File open error\n"));
}

// A stopped queue is a printer off line: the question comes before anything is sent; Esc gives up,
// and a key once the queue is started again prints the page.
TEST_F(CupsPrintTest, AStoppedQueueIsAPrinterOffLine) {
  add_queue();
  ASSERT_TRUE(cups_.disable(kQueue)) << cups_.last_error();
  ProgramResult given_up = run("n\r" + kLaserJet300 + kLpt1 + " p\x1b", lpt1_on(kQueue));
  EXPECT_EQ(given_up.exit_status, 0) << given_up.standard_error;
  EXPECT_THAT(given_up.standard_output, HasSubstr(kOfflineQuestion));
  EXPECT_THAT(given_up.standard_output, EndsWith("Printer driver error: BGIPRT: Printer is offline\n"));
  EXPECT_TRUE(cups_.jobs(kQueue).empty()) << "no job for a print given up";

  auto session = start_print_on_terminal(lpt1_on(kQueue));
  ASSERT_TRUE(session->wait_for(kOfflineQuestion)) << session->output();
  ASSERT_TRUE(cups_.enable(kQueue)) << cups_.last_error();
  session->send(" ");
  const ProgramResult tried_again = session->wait_exit(std::chrono::seconds(60));
  EXPECT_THAT(tried_again.standard_output, HasSubstr("Plot statistics:"));
  EXPECT_THAT(states_of(cups_.jobs(kQueue)), testing::ElementsAre("completed"));
  EXPECT_TRUE(fs::exists(device_));
}

// A queue stopped while it prints its job puts the job back: the user is asked, and once the
// queue is started again and has printed the job, a key ends the print well.
TEST_F(CupsPrintTest, AQueueStoppedWhileItPrintsIsAPrinterOffLine) {
  add_queue(PrivateCups::Printer::takes_forever);
  auto session = start_print_on_terminal(lpt1_on(kQueue));
  ASSERT_TRUE(jobs_become({"processing"}));
  ASSERT_TRUE(cups_.disable(kQueue)) << cups_.last_error();
  ASSERT_TRUE(session->wait_for(kOfflineQuestion, std::chrono::seconds(30))) << session->output();
  cups_.release_printers();
  ASSERT_TRUE(cups_.enable(kQueue)) << cups_.last_error();
  ASSERT_TRUE(jobs_become({"completed"}));
  session->send(" ");
  const ProgramResult result = session->wait_exit(std::chrono::seconds(60));
  EXPECT_THAT(result.standard_output, HasSubstr("Plot statistics:"));
  EXPECT_TRUE(fs::exists(device_));
}

// The queue's printer says it has no paper while the job waits: the user is asked, Esc gives up
// and cancels the job, a key once the paper is in waits on until it has printed.
TEST_F(CupsPrintTest, APrinterWithoutPaperIsAskedForAndEscCancelsTheJob) {
  add_queue(PrivateCups::Printer::has_no_paper);
  {
    auto session = start_print_on_terminal(lpt1_on(kQueue));
    ASSERT_TRUE(session->wait_for(kNoPaperQuestion, std::chrono::seconds(30))) << session->output();
    session->send("\x1b");
    const ProgramResult given_up = session->wait_exit(std::chrono::seconds(60));
    EXPECT_THAT(given_up.standard_output, EndsWith("Printer driver error: BGIPRT: Printer has no paper\r\n"));
    EXPECT_TRUE(jobs_become({"canceled"}));
  }
  EXPECT_FALSE(fs::exists(device_)) << "a cancelled job prints nothing";
  // The scheduler keeps the reason its printer gave last: the next print goes to the queue all the
  // same, and is asked about when its own job finds the paper missing.
  EXPECT_THAT(cups_.printer_state_reasons(kQueue), testing::Contains("media-empty-error"));

  auto session = start_print_on_terminal(lpt1_on(kQueue));
  ASSERT_TRUE(cups_.wait_for_jobs(kQueue, [](const auto& jobs) { return jobs.size() == 2; }))
      << "the second print's job is sent";
  ASSERT_TRUE(session->wait_for(kNoPaperQuestion, std::chrono::seconds(30))) << session->output();
  cups_.release_printers();
  // The key once the printer has printed, so that the question is not asked again meanwhile.
  ASSERT_TRUE(jobs_become({"canceled", "completed"}));
  session->send(" ");
  const ProgramResult printed = session->wait_exit(std::chrono::seconds(60));
  EXPECT_THAT(printed.standard_output, HasSubstr("Plot statistics:"));
  EXPECT_THAT(states_of(cups_.jobs(kQueue)), testing::ElementsAre("canceled", "completed"));
  EXPECT_TRUE(fs::exists(device_));
}

// Esc while the queue prints a long job cancels it: the queue shows it cancelled, and nothing of it
// reaches the printer.
TEST_F(CupsPrintTest, EscWhileTheQueuePrintsCancelsTheJob) {
  add_queue(PrivateCups::Printer::takes_forever);
  auto session = start_print_on_terminal(lpt1_on(kQueue));
  ASSERT_TRUE(jobs_become({"processing"})) << "the job reaches the printer";
  session->send("\x1b");
  const ProgramResult result = session->wait_exit(std::chrono::seconds(60));
  EXPECT_THAT(result.standard_output, EndsWith("Printer driver error: BGIPRT: User aborted plot\r\n"));
  EXPECT_TRUE(jobs_become({"canceled"}));
  cups_.release_printers();
  EXPECT_FALSE(fs::exists(device_)) << "a cancelled job prints nothing";
}

// The job itself: one cancelled in the middle of its page, whose document the queue never got
// whole, and one that its printer holds past the deadline, both end cancelled with nothing printed.
TEST_F(CupsPrintTest, AJobCancelledWhileSentOrPastItsDeadlinePrintsNothing) {
  add_queue(PrivateCups::Printer::takes_forever);
  cups_.serve_this_process();
  const std::string block(64 * 1024, '\x1b');
  {
    PrintQueueJob job(kQueue, "sent in part", kRawPages);
    ASSERT_EQ(job.open(), BGIPRT_OK);
    ASSERT_EQ(job.send(block.data(), block.size()), BGIPRT_OK);
    ASSERT_EQ(job.send(block.data(), block.size()), BGIPRT_OK);
    job.cancel();
  }
  {
    PrintQueueJob job(kQueue, "held too long", kRawPages, std::chrono::seconds(1));
    ASSERT_EQ(job.open(), BGIPRT_OK);
    ASSERT_EQ(job.send(block.data(), block.size()), BGIPRT_OK);
    EXPECT_EQ(job.finish(nullptr, nullptr), BGIPRT_IO_ERROR);
  }
  EXPECT_TRUE(jobs_become({"canceled", "canceled"}));
  cups_.release_printers();
  EXPECT_FALSE(fs::exists(device_));
}

// The printers a desktop has today, on a scheduler of the test's own in a network of its own: a
// driverless printer (ippeveprinter, set up as CUPS sets one up, with lpadmin -m everywhere), a
// PostScript printer with its PPD, a raw queue, and network printers on sockets of the test's own.
class DesktopPrinterTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!cups_.running()) GTEST_SKIP() << "no CUPS scheduler in a network of the test's own: " << cups_.why_not_running();
  }

  void add_driverless_queue(const std::string& queue) {
    ASSERT_TRUE(cups_.add_driverless_queue(queue)) << cups_.last_error();
  }

  // The environment of a run whose LPT1 is `queue`.
  std::vector<std::string> lpt1_on(const std::string& queue) const {
    return {cups_.environment_entry(), "RIZE_LPT1=cups:" + queue};
  }

  // The sample printed on LPT1 set to `queue`, with the printer's keys of the dialogue.
  ProgramResult print_on(const std::string& queue, const std::string& printer_keys, const std::string& more_keys = "") {
    return run_sample(folder_.path(), "n\r" + printer_keys + kLpt1 + " p" + more_keys, lpt1_on(queue));
  }

  // The same page printed to a binary file.
  std::string page_of(const std::string& printer_keys) {
    return rize_test::print_sample(folder_.path(), printer_keys + rize_test::to_binary_file("page.prn"), "page.prn");
  }

  // A run on a terminal answered up to its LaserJet print on LPT1 set to `queue`.
  std::unique_ptr<rize_test::PtySession> start_print_on_terminal(const std::string& queue) {
    return start_sample_print_on_terminal(folder_.path(), lpt1_on(queue));
  }

  PrivateCups cups_{PrivateCups::Options{.own_network = true}};
  rize_test::TemporaryFolder folder_{"desktop"};
};

const std::string kPostScriptLetter = rize_test::dialogue_keys("PSBGI", 16);

// The jobs' states of `queue`.
std::vector<std::string> job_states(const PrivateCups& cups, const std::string& queue) {
  return states_of(cups.jobs(queue));
}

// The PostScript choice prints on every kind of queue: the raw queue's printer gets the page's own
// bytes, the PostScript printer the page through its filter, and the driverless printer a raster
// page that CUPS made of it, with the graph on it.
TEST_F(DesktopPrinterTest, ThePostScriptChoicePrintsOnEveryKindOfQueue) {
  add_driverless_queue("Driverless");
  const fs::path raw_device = folder_.path() / "raw-printer", ps_device = folder_.path() / "ps-printer";
  ASSERT_TRUE(cups_.add_raw_queue("Raw", raw_device.string())) << cups_.last_error();
  ASSERT_TRUE(cups_.add_postscript_queue("PostScript", ps_device.string())) << cups_.last_error();
  const std::string page = page_of(kPostScriptLetter);

  for (const char* queue : {"Raw", "PostScript", "Driverless"}) {
    SCOPED_TRACE(queue);
    const ProgramResult printed = print_on(queue, kPostScriptLetter);
    EXPECT_EQ(printed.exit_status, 0) << printed.standard_error;
    EXPECT_THAT(printed.standard_output, HasSubstr("Plot statistics:"));
    EXPECT_THAT(job_states(cups_, queue), testing::ElementsAre("completed"));
  }
  EXPECT_TRUE(rize_test::file_contents(raw_device) == page) << "the raw queue passes the page on as it is";
  const std::string filtered = rize_test::file_contents(ps_device);
  EXPECT_THAT(filtered, testing::StartsWith("%!PS"));
  EXPECT_NE(filtered, page) << "the PostScript queue's filter prepares the page for its printer";
  EXPECT_THAT(filtered, HasSubstr(page.substr(page.size() / 2, 200))) << "and keeps its drawing";

  // The driverless printer got one raster page with the graph across it.
  std::vector<fs::path> documents;
  for (const auto& entry : fs::directory_iterator(cups_.printer_documents("Driverless"))) documents.push_back(entry.path());
  ASSERT_EQ(documents.size(), 1u);
  const std::optional<std::vector<rize_test::UrfPage>> pages = rize_test::read_urf(rize_test::file_contents(documents[0]));
  ASSERT_TRUE(pages) << documents[0] << " is not Apple raster";
  ASSERT_EQ(pages->size(), 1u);
  const rize_test::UrfPage& raster = pages->front();
  long ink = 0;
  int left = raster.width, right = -1, top = raster.height, bottom = -1;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      if (raster.at(x, y) >= 128) continue;
      ++ink;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  EXPECT_GT(ink, static_cast<long>(raster.grey.size()) / 1000) << "the page has the graph's ink";
  EXPECT_GT(right - left, raster.width * 7 / 10) << "the graph spans the page";
  EXPECT_GT(bottom - top, raster.height * 7 / 10) << "the graph spans the page";
}

// A page in a printer's own language is not sent where the queue's printer cannot take it: the
// driverless printer gets nothing, the queue has no job, and the user is told which queue and what
// prints on it. Where the queue's printer names the language, the page goes raw, as it is.
TEST_F(DesktopPrinterTest, RawPagesGoOnlyWhereTheQueuesPrinterTakesThem) {
  add_driverless_queue("Driverless");
  for (const auto& [keys, pages] : {std::pair{kLaserJet300, "HP PCL"}, std::pair{kEpson9PinLow, "Epson 9-pin"}}) {
    SCOPED_TRACE(pages);
    const ProgramResult refused = print_on("Driverless", keys);
    EXPECT_EQ(refused.exit_status, 0) << refused.standard_error;
    EXPECT_THAT(refused.standard_output,
                EndsWith(std::string("Printer driver error: BGIPRT: File open error\n"
                                     "The printer of the CUPS queue \"Driverless\" is not known to take ") +
                         pages +
                         " pages (the queue is not raw, and the printer's device ID does not name them); choose "
                         "Postscript in the printer menu to print on it.\n"));
  }
  EXPECT_TRUE(cups_.jobs("Driverless").empty()) << "no job on the queue";
  EXPECT_TRUE(cups_.printer_jobs("Driverless").empty()) << "and none on its printer";

  const fs::path device = folder_.path() / "laserjet";
  ASSERT_TRUE(cups_.add_postscript_queue("LaserJet", device.string(), "MFG:HP;MDL:LaserJet 4;CMD:PJL,PCL,POSTSCRIPT;"))
      << cups_.last_error();
  const std::string page = page_of(kLaserJet300);
  const ProgramResult printed = print_on("LaserJet", kLaserJet300);
  EXPECT_THAT(printed.standard_output, HasSubstr("Plot statistics:"));
  EXPECT_TRUE(rize_test::file_contents(device) == page) << "a raw page passes the queue's filter untouched";
}

// A raw queue whose printer is a driverless one takes the page, and its printer refuses it: the job
// ends "completed" in the queue, but the print is not reported as printed.
TEST_F(DesktopPrinterTest, APageThePrinterRefusedIsNotReportedPrinted) {
  add_driverless_queue("Driverless");
  ASSERT_TRUE(cups_.run_tool("lpstat", {"-v", "Driverless"})) << cups_.last_error();
  const std::string listed = cups_.last_output();
  const std::size_t uri = listed.find("ipp://");
  ASSERT_NE(uri, std::string::npos) << listed;
  const std::string printer = listed.substr(uri, listed.find_first_of(" \n", uri) - uri);
  ASSERT_TRUE(cups_.run_tool("lpadmin", {"-p", "Raw_To_Driverless", "-E", "-v", printer, "-m", "raw"}))
      << cups_.last_error();

  const ProgramResult refused = print_on("Raw_To_Driverless", kLaserJet300);
  EXPECT_EQ(refused.exit_status, 0) << refused.standard_error;
  EXPECT_THAT(refused.standard_output, EndsWith("Printer driver error: BGIPRT: Printer i/o error\n"));
  EXPECT_THAT(refused.standard_output, Not(HasSubstr("Plot statistics")));
}

// A network printer that refuses connections is off line: the user is asked within seconds. Every
// way the print ends meanwhile (Esc, the end of the scripted keys, SIGTERM, Ctrl+C on the terminal,
// a closed terminal) cancels the job, and when the printer comes back it gets only the page of a
// print that was let finish.
TEST_F(DesktopPrinterTest, EveryWayOutOfAPrintThatWaitsForAnAbsentPrinterCancelsItsJob) {
  rize_test::SocketPrinter printer(cups_);
  ASSERT_TRUE(cups_.add_socket_queue("Network", printer.port())) << cups_.last_error();
  std::vector<std::string> ended;

  // From a pipe: Esc at the question gives up, and keys that end there end the run.
  const ProgramResult given_up = print_on("Network", kLaserJet300, "\x1b");
  EXPECT_THAT(given_up.standard_output, HasSubstr(kOfflineQuestion));
  EXPECT_THAT(given_up.standard_output, EndsWith("Printer driver error: BGIPRT: Printer is offline\n"));
  ended.push_back("Esc");
  const ProgramResult keys_ended = print_on("Network", kLaserJet300);
  EXPECT_EQ(keys_ended.exit_status, 1);
  EXPECT_THAT(keys_ended.standard_error, HasSubstr("standard input ended"));
  ended.push_back("the end of the keys");
  for (const auto& [way, signal] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"Ctrl+C", SIGINT}, std::pair{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(way);
    auto session = start_print_on_terminal("Network");
    const auto asked_from = std::chrono::steady_clock::now();
    ASSERT_TRUE(session->wait_for(kOfflineQuestion, std::chrono::seconds(10))) << session->output();
    EXPECT_LT(std::chrono::steady_clock::now() - asked_from, std::chrono::seconds(5)) << "the printer is reported at once";
    if (signal == SIGINT) {
      session->send("\x03");
    } else {
      session->send_signal(signal);
    }
    const ProgramResult result = session->wait_exit(std::chrono::seconds(30));
    EXPECT_EQ(result.signal, signal) << result.standard_output;
    ended.push_back(way);
  }
  EXPECT_EQ(job_states(cups_, "Network"), std::vector<std::string>(ended.size(), "canceled"))
      << "one job a print, each cancelled: " << testing::PrintToString(ended);

  printer.start_listening();
  const std::string page = page_of(kLaserJet300);
  const ProgramResult printed = print_on("Network", kLaserJet300);
  EXPECT_THAT(printed.standard_output, HasSubstr("Plot statistics:"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(printer.received() == page) << "the printer got " << printer.received().size() << " bytes, one page is "
                                          << page.size();
}

// A line of the ports file that cannot be read is told once, before the notice, with the file's
// name and line; the rest of the run is as without it, and the port keeps its own device.
TEST(PortsSettingProgramTest, ALineThatCannotBeReadIsToldOnceAndTheRunGoesOn) {
  rize_test::TemporaryFolder folder("ports");
  const fs::path ports = folder.path() / "rize" / "ports";
  fs::create_directories(ports.parent_path());
  std::ofstream(ports) << "# printers\nLPT1 /dev/usb/lp0\nLPT9 = cups:X\n";
  rize_test::RunOptions options;
  options.arguments = {kSample};
  options.keys = std::string(" n\r") + rize_test::kKeysClosingTheGraph;
  options.environment = {"XDG_CONFIG_HOME=" + folder.path().string(), "RIZE_COM2=ttyS1"};
  const ProgramResult with_bad_lines = rize_test::run_program(RIZE_PROGRAM, options);
  EXPECT_EQ(with_bad_lines.exit_status, 0);
  EXPECT_EQ(with_bad_lines.standard_error,
            "rize: " + ports.string() +
                ", line 2: \"LPT1 /dev/usb/lp0\" has no \"=\" (a line is PORT = /dev/DEVICE or PORT = cups:QUEUE); "
                "the line is left out\n"
                "rize: " + ports.string() +
                ", line 3: \"LPT9\" is not a port (the ports are LPT1, LPT2, COM1 and COM2); the line is left out\n"
                "rize: RIZE_COM2: COM2 \"ttyS1\" is neither a device's full path (/dev/usb/lp0) nor cups:QUEUE; "
                "the variable is left out\n");
  options.environment = {};
  const ProgramResult without = rize_test::run_program(RIZE_PROGRAM, options);
  EXPECT_EQ(without.standard_error, "");
  EXPECT_EQ(with_bad_lines.standard_output, without.standard_output);
}

// A ports file that is no file of lines is told once, before the notice, and left out: the run
// goes on at once as without it, never waiting for a FIFO's writer, nor reading a device or a huge
// file into memory.
TEST(PortsSettingProgramTest, APortsFileThatIsNoFileOfLinesIsToldOnceAndLeftOut) {
  // Over what a run without the file takes (which the sanitizer build makes twice the 20 MB).
  constexpr long kMemoryMarginKb = 20 * 1024;
  rize_test::TemporaryFolder folder("ports");
  const fs::path ports = folder.path() / "rize" / "ports";
  const std::string left_out = "; the file is left out\n";
  struct Case {
    const char* what;
    void (*make)(const fs::path& ports);
    std::string complaint;
    bool memory_bounded;  // what a reading to its end would fill memory with
  };
  const Case cases[] = {
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "is a character device, not a regular file", true},
      {"a sparse file of a gigabyte",
       [](const fs::path& at) {
         std::ofstream{at};
         fs::resize_file(at, 1 << 30);
       },
       "is larger than 16384 bytes, more than a ports file needs", true},
      {"a FIFO without a writer", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       "is a FIFO, not a regular file", false},
      {"a directory", [](const fs::path& at) { fs::create_directory(at); }, "is a directory, not a regular file",
       false},
  };
  rize_test::RunOptions options;
  options.arguments = {kSample};
  options.keys = std::string(" n\r") + rize_test::kKeysClosingTheGraph;
  options.time_limit = std::chrono::seconds(5);
  const ProgramResult without = rize_test::run_program(RIZE_PROGRAM, options);
  options.environment = {"XDG_CONFIG_HOME=" + folder.path().string()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder.path() / "rize");
    fs::create_directories(ports.parent_path());
    c.make(ports);
    const ProgramResult result = rize_test::run_program(RIZE_PROGRAM, options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_EQ(result.standard_error, "rize: " + ports.string() + " " + c.complaint + left_out);
    EXPECT_EQ(result.standard_output, without.standard_output);
    if (c.memory_bounded) {
      EXPECT_LT(result.peak_memory_kb, without.peak_memory_kb + kMemoryMarginKb);
    }
  }
}

}  // namespace
