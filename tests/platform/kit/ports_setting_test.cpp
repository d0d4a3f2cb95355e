// The ports setting: the ports file's lines and the variables that override it, read into the
// destinations of LPT1, LPT2, COM1 and COM2, each line that cannot be read told once with its
// file and line; and how a CUPS queue's printer and job states become the kit's statuses.
#include "ports_setting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bgiprt.h"
#include "environment_change.h"
#include "print_queue.h"
#include "printer_mode.h"
#include "temporary_folder.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Kind = Destination::Kind;

// A port's destination as "kind path", or "-" when the setting left the port alone.
std::vector<std::string> described(const PortDestinations& destinations) {
  // One entry goes in for each port, in the array's order (LPT1, LPT2, COM1, COM2), so a port is
  // known by its position alone. That is why an unset port has to leave "-" behind: skipping it
  // would shift the ports after it, and a wrong port could then compare as equal.
  std::vector<std::string> out;
  for (const std::optional<Destination>& destination : destinations) {
    if (!destination) {
      out.emplace_back("-");
      continue;
    }
    // The chain ends in "other", so a kind with no word of its own here shows up as a mismatch in
    // the expected lists and cannot pass for one of the three that are named.
    const char* kind = destination->kind == Kind::print_queue    ? "queue"
                       : destination->kind == Kind::serial_port ? "serial"
                       : destination->kind == Kind::parallel_port ? "parallel"
                                                                  : "other";
    // For a queue the path holds the bare queue name without "cups:", so "cups:HP@office" comes
    // out as "queue HP@office"; for a device it is the device file's full path.
    out.push_back(std::string(kind) + " " + destination->path);
  }
  return out;
}

// The text is handed to the reader directly and no file is opened; the path passed along with it
// serves the wording of the complaints.
TEST(PortsSettingTest, ReadsEachLineOrSaysWhereAndWhyItCannot) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> ports;  // LPT1, LPT2, COM1, COM2
    // Whole messages in the order of the lines that caused them; an empty list asserts that
    // nothing was said.
    std::vector<std::string> complaints;
  };
  const std::string where = "rize: /home/u/.config/rize/ports, line ";
  // The port decides what a /dev path means: it becomes "parallel" on an LPT port and "serial" on
  // a COM port, while cups: gives a queue on either. A # opens a comment at the start of a line or
  // after a blank, so "cups:LJ4 # the LaserJet" ends at LJ4 but "/dev/odd#name" stays whole. A
  // line that is refused changes nothing: after "LPT1 = cups:Good", the bad "LPT1 = lp0" still
  // leaves the queue Good.
  const std::vector<Case> cases = {
      {"an empty file", "", {"-", "-", "-", "-"}, {}},
      {"good lines, any case, blanks and tabs, CR LF, no last line end",
       "LPT1 = cups:Epson_FX80\r\nlpt2=/dev/usb/lp1\n\tCOM1\t=\t/dev/ttyUSB0  \nCom2 = cups:HP@office",
       {"queue Epson_FX80", "parallel /dev/usb/lp1", "serial /dev/ttyUSB0", "queue HP@office"},
       {}},
      {"comments: whole lines, after a value, and a # inside a path",
       "# my printers\n   # indented\nLPT1 = cups:LJ4 # the LaserJet\nLPT2 = /dev/odd#name\n",
       {"queue LJ4", "parallel /dev/odd#name", "-", "-"},
       {}},
      {"a device that does not exist is taken: its printer may be off now",
       "COM2 = /dev/no-such-device", {"-", "-", "-", "serial /dev/no-such-device"}, {}},
      {"a later line for a port replaces an earlier one", "LPT1 = cups:A\nLPT1 = cups:B\n",
       {"queue B", "-", "-", "-"}, {}},
      {"unknown port names", "LPT3 = /dev/lp2\nPRN = cups:X\n = cups:Y\nLPT1 = cups:Z\n",
       {"queue Z", "-", "-", "-"},
       {where + "1: \"LPT3\" is not a port (the ports are LPT1, LPT2, COM1 and COM2); the line is left out",
        where + "2: \"PRN\" is not a port (the ports are LPT1, LPT2, COM1 and COM2); the line is left out",
        where + "3: \"\" is not a port (the ports are LPT1, LPT2, COM1 and COM2); the line is left out"}},
      {"a missing =", "\n\nLPT1 cups:Epson\n",
       {"-", "-", "-", "-"},
       {where + "3: \"LPT1 cups:Epson\" has no \"=\" (a line is PORT = /dev/DEVICE or PORT = cups:QUEUE); "
                "the line is left out"}},
      {"values that name no printer: the port keeps its own device",
       "LPT1 =\nLPT2 = usb/lp1\nCOM1 = cups:\nCOM2 = cups:My Printer\nLPT1 = cups:a/b\n",
       {"-", "-", "-", "-"},
       {where + "1: LPT1 names no printer; the line is left out",
        where + "2: LPT2 \"usb/lp1\" is neither a device's full path (/dev/usb/lp0) nor cups:QUEUE; the line is left out",
        where + "3: COM1 \"cups:\" is not a CUPS queue's name (1 to 127 characters, no blanks and none of / \\ ' \" # ?); "
                "the line is left out",
        where + "4: COM2 \"cups:My Printer\" is not a CUPS queue's name (1 to 127 characters, no blanks and none of "
                "/ \\ ' \" # ?); the line is left out",
        where + "5: LPT1 \"cups:a/b\" is not a CUPS queue's name (1 to 127 characters, no blanks and none of "
                "/ \\ ' \" # ?); the line is left out"}},
      {"a bad line leaves the good ones and the earlier setting of its port",
       "LPT1 = cups:Good\nLPT1 = lp0\nCOM1 = /dev/ttyS4\n",
       {"queue Good", "-", "serial /dev/ttyS4", "-"},
       {where + "2: LPT1 \"lp0\" is neither a device's full path (/dev/usb/lp0) nor cups:QUEUE; the line is left out"}},
      {"a queue name of 127 bytes is a name, of 128 is not",
       "LPT1 = cups:" + std::string(127, 'q') + "\nLPT2 = cups:" + std::string(128, 'q') + "\n",
       {"queue " + std::string(127, 'q'), "-", "-", "-"},
       {where + "2: LPT2 \"cups:" + std::string(128, 'q') +
        "\" is not a CUPS queue's name (1 to 127 characters, no blanks and none of / \\ ' \" # ?); the line is left out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so that no port or complaint carries over from the case before.
    PortsSetting setting;
    read_ports_file(c.text, "/home/u/.config/rize/ports", setting);
    EXPECT_EQ(described(setting.destinations), c.ports);
    // Comparing the whole lists catches an extra, missing, repeated or reordered complaint as well
    // as a changed word.
    EXPECT_EQ(setting.complaints, c.complaints);
  }
}

// The order of the calls matters: the file is read first and the variables are then laid over the
// same PortsSetting, so a port that no usable variable names keeps what the file gave it.
TEST(PortsSettingTest, TheVariablesOverrideTheFileForARun) {
  PortsSetting setting;
  read_ports_file("LPT1 = cups:FromFile\nLPT2 = /dev/usb/lp1\nCOM1 = /dev/ttyUSB0\n", "ports", setting);
  // One variable for each outcome: RIZE_LPT1 replaces the file's queue, RIZE_LPT2 is empty,
  // RIZE_COM1 cannot be read, and RIZE_COM2 sets a port the file does not mention. The blanks
  // around " /dev/ttyS7 " must be trimmed for its path to match.
  const std::map<std::string, std::string> variables = {
      {"RIZE_LPT1", "cups:FromVariable"}, {"RIZE_LPT2", ""}, {"RIZE_COM1", "ttyUSB1"}, {"RIZE_COM2", " /dev/ttyS7 "}};
  read_port_variables(
      [&](const char* name) -> const char* {
        // Stands in for getenv: a null pointer means the variable is not set, which differs from
        // the empty string held for RIZE_LPT2. The pointers returned point into the map, which
        // outlives the call.
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
      },
      setting);
  EXPECT_THAT(described(setting.destinations),
              ElementsAre("queue FromVariable", "parallel /dev/usb/lp1", "serial /dev/ttyUSB0", "serial /dev/ttyS7"))
      << "an empty variable is not set; a bad one leaves the file's setting";
  // The empty variable draws no complaint, so this is the only one. It names the variable where a
  // complaint about the file would give the path and line.
  EXPECT_THAT(setting.complaints,
              ElementsAre("rize: RIZE_COM1: COM1 \"ttyUSB1\" is neither a device's full path (/dev/usb/lp0) nor "
                          "cups:QUEUE; the variable is left out"));
}

TEST(PortsSettingTest, ThePortsOfAModeTakeWhatTheSettingChose) {
  // Starts with no port chosen. The indexes follow the order LPT1, LPT2, COM1, COM2, so 1 is LPT2
  // and 2 is COM1; LPT1 and COM2 stay empty and show what a port falls back to.
  PortDestinations chosen;
  chosen[1] = Destination{Kind::print_queue, "Second"};
  chosen[2] = Destination{Kind::serial_port, "/dev/ttyUSB0"};
  // The modes carry other bits beside the port's, a 3 and kGraphShownBit, which must not disturb
  // the choice of port. COM2 has no chosen destination and so gives its own device, /dev/ttyS1.
  const struct {
    int mode;
    Kind kind;
    std::string path;
  } cases[] = {
      {kPortLpt2 | 3, Kind::print_queue, "Second"},
      {kPortCom1 | 3 | kGraphShownBit, Kind::serial_port, "/dev/ttyUSB0"},
      {kPortCom2, Kind::serial_port, "/dev/ttyS1"},
  };
  for (const auto& c : cases) {
    const Destination destination = port_of_mode(c.mode, chosen);
    EXPECT_EQ(destination.kind, c.kind) << c.mode;
    EXPECT_EQ(destination.path, c.path) << c.mode;
  }
  // Only the kind is compared here, so this check does not settle which device file LPT1 falls
  // back to.
  EXPECT_EQ(port_of_mode(kPortLpt1, chosen).kind, Kind::parallel_port) << "LPT1 keeps its own device";
}

TEST(PortsSettingTest, TheFileIsInTheUsersConfigurationFolder) {
  // Looks variables up in a map instead of the process environment, so the cases do not depend on
  // the settings of whoever runs the tests. A name left out of the map reads as not set.
  const auto path_with = [](std::map<std::string, std::string> variables) {
    return ports_file_path([&](const char* name) -> const char* {
      auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second.c_str();
    });
  };
  EXPECT_EQ(path_with({{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}), "/cfg/rize/ports");
  EXPECT_EQ(path_with({{"HOME", "/home/u"}}), "/home/u/.config/rize/ports");
  // An empty XDG_CONFIG_HOME counts as not set; taken literally it would give "/rize/ports" at the
  // root of the file system.
  EXPECT_EQ(path_with({{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}), "/home/u/.config/rize/ports");
  EXPECT_EQ(path_with({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}), "/home/u/.config/rize/ports")
      << "a relative XDG_CONFIG_HOME is not used";
  // With HOME missing too, the folder comes from the user's account, which differs between
  // machines, so only the end of the path can be checked.
  EXPECT_THAT(path_with({}), testing::EndsWith("/.config/rize/ports")) << "the home folder of the user's account";
}

// Three loads follow one another on the same path: nothing there, then a file with one good and
// one bad line, then a directory. The later steps rely on what the earlier ones left behind.
TEST(PortsSettingTest, AFileThatCannotBeReadIsToldAndAMissingOneIsNot) {
  rize_test::TemporaryFolder folder("ports");
  const std::filesystem::path config = folder.path() / "config";
  rize_test::EnvironmentChange environment;
  // load_ports_setting takes no lookup function, so the variables it uses must be fixed here. The
  // folder keeps it away from the user's own ports file, and a RIZE_LPT1 left over from the shell
  // would override the FromFile expected below.
  environment.set("XDG_CONFIG_HOME", config.c_str())
      .set("RIZE_LPT1", nullptr)
      .set("RIZE_LPT2", "cups:FromVariable")
      .set("RIZE_COM1", nullptr)
      .set("RIZE_COM2", nullptr);
  // Not even the config folder has been made yet, so this covers a missing folder as well as a
  // missing file.
  PortsSetting missing = load_ports_setting();
  EXPECT_THAT(missing.complaints, IsEmpty());
  EXPECT_THAT(described(missing.destinations), ElementsAre("-", "queue FromVariable", "-", "-"));

  std::filesystem::create_directories(config / "rize");
  // The stream is a temporary, closed at the end of the statement, so the text is in the file
  // before the next load reads it.
  std::ofstream(config / "rize" / "ports") << "LPT1 = cups:FromFile\nbad line\n";
  PortsSetting read = load_ports_setting();
  EXPECT_THAT(described(read.destinations), ElementsAre("queue FromFile", "queue FromVariable", "-", "-"));
  EXPECT_THAT(read.complaints, ElementsAre(testing::StartsWith("rize: " + (config / "rize" / "ports").string() +
                                                               ", line 2: \"bad line\" has no \"=\"")));

  // The file has to go first, because a directory cannot be created under a name that a regular
  // file holds.
  std::filesystem::remove(config / "rize" / "ports");
  std::filesystem::create_directory(config / "rize" / "ports");
  PortsSetting folder_instead = load_ports_setting();
  EXPECT_THAT(folder_instead.complaints,
              ElementsAre("rize: " + (config / "rize" / "ports").string() +
                          " is a directory, not a regular file; the file is left out"));
  EXPECT_THAT(described(folder_instead.destinations), ElementsAre("-", "queue FromVariable", "-", "-"))
      << "the variables still count";
}

// Only a regular file of at most kLargestPortsFile bytes is read, a link to one as well; what is
// not (a FIFO, a device, a directory, a larger file, one that says it is empty and reads longer)
// is told once and left out without waiting or reading it whole; no file there is no complaint.
TEST(PortsSettingTest, OnlyARegularFileOfAFewLinesIsTaken) {
  namespace fs = std::filesystem;
  rize_test::TemporaryFolder folder("ports-file");
  const fs::path ports = folder.path() / "ports";
  const std::string lines = "LPT1 = cups:Office\n";
  // A file of exactly the limit: comment lines, then the port's line.
  const std::string full = std::string(kLargestPortsFile - lines.size() - 1, '#') + "\n" + lines;
  // Opening truncates what was there, and the stream closes on return, so the file has its full
  // size before it is read.
  const auto write = [](const fs::path& path, const std::string& text) { std::ofstream(path) << text; };
  const std::string refused = "rize: " + ports.string() + " ";
  const std::string left_out = "; the file is left out";
  const std::string too_large =
      refused + "is larger than " + std::to_string(kLargestPortsFile) + " bytes, more than a ports file needs" + left_out;
  struct Case {
    const char* what;
    // Puts the entry under test in the emptied folder. It returns void, which the ASSERT_EQ in the
    // FIFO case requires.
    std::function<void()> make;
    // Empty both for a refused file and for no file at all; the complaint is what tells the two
    // apart.
    std::optional<std::string> text;
    std::string complaint;
  };
  // The two size cases sit on either side of the limit. The port's line is 19 bytes with its line
  // end, so `full` is the limit less 20 in # signs, a line end and those 19 bytes: exactly the
  // limit, and still accepted. One more line end makes it a byte too large.
  std::vector<Case> cases = {
      {"a regular file", [&] { write(ports, lines); }, lines, ""},
      {"a link to a regular file", [&] {
         // The link's target is relative and is resolved from the folder that holds the link, so
         // "real" is the file written just before.
         write(folder.path() / "real", lines);
         fs::create_symlink("real", ports);
       },
       lines, ""},
      {"a file of the largest size", [&] { write(ports, full); }, full, ""},
      {"a file one byte larger", [&] { write(ports, full + "\n"); }, std::nullopt, too_large},
      {"a sparse file of a gigabyte", [&] {
         // The file must exist before it can be resized. Growing it to 1 << 30 bytes writes no
         // data, so where the file system supports holes it takes hardly any disk space.
         write(ports, "");
         fs::resize_file(ports, 1 << 30);
       },
       std::nullopt, too_large},
      {"a FIFO without a writer", [&] { ASSERT_EQ(mkfifo(ports.c_str(), 0600), 0); }, std::nullopt,
       refused + "is a FIFO, not a regular file" + left_out},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", ports); }, std::nullopt,
       refused + "is a character device, not a regular file" + left_out},
      {"a directory", [&] { fs::create_directory(ports); }, std::nullopt,
       refused + "is a directory, not a regular file" + left_out},
      {"a link to itself", [&] { fs::create_symlink("ports", ports); }, std::nullopt,
       refused + "cannot be read (Too many levels of symbolic links)" + left_out},
      {"no file", [] {}, std::nullopt, ""},
      {"a link to no file", [&] { fs::create_symlink("gone", ports); }, std::nullopt, ""},
  };
  // This entry is not present on every system, so the case is added only where it is. A check of
  // the reported size alone would let it through; the limit has to hold while reading as well.
  if (fs::exists("/proc/kallsyms")) {
    // The kernel's symbols say they are empty and read as megabytes, as a file that grows would.
    cases.push_back({"a file that reads longer than its size", [&] { fs::create_symlink("/proc/kallsyms", ports); },
                     std::nullopt, too_large});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder stays and its entries go, since the cases reuse the same name. remove_all on a
    // symbolic link removes the link and not its target, which matters for the links to /dev/zero
    // and /proc/kallsyms.
    for (const fs::path& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry);
    c.make();
    std::string complaint;
    // A reader that waited for the FIFO's writer would hang here instead of failing, since nothing
    // ever opens the other end.
    EXPECT_EQ(ports_file_text(ports.string(), complaint), c.text);
    EXPECT_EQ(complaint, c.complaint);
  }
}

TEST(PrintQueueStatusTest, APrintersStateReasonsAndMessageAreTheKitsConditions) {
  // The printer-state numbers of IPP, which CUPS reports.
  constexpr int kIdle = 3, kProcessing = 4, kStopped = 5;
  // The ending of a reason matters: "media-empty-warning" is no trouble, while "media-empty-error"
  // and plain "media-empty" mean no paper. "offline-report" counts in spite of its mild ending.
  // Where several reasons apply, one wins: lack of paper over "paused", and offline over an open
  // door. The message is read as well, so with the reason "none" the text about an unavailable
  // printer still gives BGIPRT_OFFLINE, while the one about colour profiles gives BGIPRT_OK.
  const struct {
    int state;
    std::vector<std::string> reasons;
    const char* message;
    int condition;
  } cases[] = {
      {kIdle, {"none"}, "", BGIPRT_OK},
      {kProcessing, {"cups-insecure-filter-warning", "media-empty-warning", "toner-low-report"}, "Printing.",
       BGIPRT_OK},
      {kIdle, {"media-empty-error"}, "", BGIPRT_NO_PAPER},
      {kProcessing, {"media-needed"}, "", BGIPRT_NO_PAPER},
      {kStopped, {"paused", "media-empty"}, "", BGIPRT_NO_PAPER},
      {kIdle, {"offline-report"}, "", BGIPRT_OFFLINE},
      {kStopped, {"paused"}, "", BGIPRT_OFFLINE},
      {kProcessing, {"door-open-error"}, "", BGIPRT_IO_ERROR},
      {kProcessing, {"door-open-error", "offline-report"}, "", BGIPRT_OFFLINE},
      // A network printer that does not answer: the socket and ipp backends' own words.
      {kProcessing, {"none"}, "The printer may not exist or is unavailable at this time.", BGIPRT_OFFLINE},
      {kProcessing, {"connecting-to-device"}, "Connecting to printer.", BGIPRT_OFFLINE},
      {kProcessing, {"none"}, "Color Manager: no profiles specified in PPD", BGIPRT_OK},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(queue_condition(c.state, c.reasons, c.message), c.condition)
        << testing::PrintToString(c.reasons) << " " << c.message;
  }
}

// A job counts as printed only when it completed and its printer took the document.
TEST(PrintQueueStatusTest, AJobHasPrintedOnlyWhenItCompletedWithItsDocumentTaken) {
  // The job-state numbers of IPP. They overlap the printer's states, where 3 is idle and 5
  // stopped, so the two sets must not be mixed.
  constexpr int kPending = 3, kHeld = 4, kPrinting = 5, kJobStopped = 6, kCancelled = 7, kAborted = 8, kCompleted = 9;
  // These jobs have not ended, a held or stopped one included since it can still go on, so there
  // is no status to give yet.
  for (int state : {kPending, kHeld, kPrinting, kJobStopped}) {
    EXPECT_EQ(ended_job_status(state), BGIPRT_NO_STATUS) << state;
  }
  for (int state : {kCancelled, kAborted}) EXPECT_EQ(ended_job_status(state), BGIPRT_IO_ERROR) << state;
  // State 9 alone does not settle the result. Two rows share the reason "processing-to-stop-point"
  // and differ only in the message: the unavailable printer gives BGIPRT_OK, the document that
  // could not be added BGIPRT_IO_ERROR. The unavailable printer's text, which makes a queue
  // offline in queue_condition, is no failure once the job has completed. A reason can also fail
  // the job with no message at all.
  const struct {
    std::vector<std::string> reasons;
    const char* message;
    int status;
  } completed[] = {
      {{"job-completed-successfully"}, "", BGIPRT_OK},
      // What the scheduler shows of every job it has unloaded, and a printer that was late to answer.
      {{"processing-to-stop-point"}, "The printer may not exist or is unavailable at this time.", BGIPRT_OK},
      {{"job-completed-with-warnings"}, "", BGIPRT_OK},
      // A driverless printer that refused a raw page.
      {{"processing-to-stop-point"}, "Unable to add document to print job.", BGIPRT_IO_ERROR},
      {{"none"}, "Printer cannot print supplied content.", BGIPRT_IO_ERROR},
      {{"document-unprintable-error"}, "", BGIPRT_IO_ERROR},
      {{"document-format-error"}, "", BGIPRT_IO_ERROR},
      {{"job-data-insufficient"}, "", BGIPRT_IO_ERROR},
      {{"job-completed-with-errors"}, "", BGIPRT_IO_ERROR},
  };
  for (const auto& c : completed) {
    EXPECT_EQ(ended_job_status(kCompleted, c.reasons, c.message), c.status)
        << testing::PrintToString(c.reasons) << " " << c.message;
  }
}

// Raw pages go to a raw queue, or to a queue whose printer's device ID names the language.
TEST(PrintQueueStatusTest, RawPagesGoOnlyWhereTheQueuesPrinterTakesTheirLanguage) {
  // Takes the accepted command sets from the language's own table entry, so the cases test that
  // entry together with the matching in takes_raw_pages.
  const auto takes = [](PrinterLanguage language, const char* make_and_model, const char* device_id) {
    return takes_raw_pages(make_and_model, device_id, printer_language(language).queue_document.command_sets);
  };
  // With no device ID the make and model decides. Otherwise the list after CMD or COMMAND SET
  // does, wherever it stands in the ID, with case and blanks ignored, so " pcl " counts. A shared
  // beginning is not enough: PCL accepts PCL5E but not PCLm, and HP-GL/2 accepts PCL5 but not
  // PCL3GUI. The model's name does not help either: "A PCL printer" whose list holds only PCL is
  // refused for HP-GL.
  const struct {
    PrinterLanguage language;
    const char* make_and_model;
    const char* device_id;
    bool takes;
  } cases[] = {
      {PrinterLanguage::pcl, "Local Raw Printer", "", true},
      {PrinterLanguage::epson9, "Local Raw Printer", "", true},
      {PrinterLanguage::pcl, "Printer - IPP Everywhere", "", false},
      {PrinterLanguage::pcl, "HP LaserJet Pro", "MFG:HP;MDL:LaserJet Pro;CMD:PJL,PCLm,URF,PWGRaster;", false},
      {PrinterLanguage::pcl, "HP LaserJet 4", "MFG:HP;MDL:LaserJet 4;CMD:PJL, pcl ,POSTSCRIPT;", true},
      {PrinterLanguage::pcl, "HP LaserJet 4", "MANUFACTURER:HP;COMMAND SET:PCL5E;MODEL:LaserJet 4;", true},
      {PrinterLanguage::hpgl2, "HP DeskJet", "MFG:HP;CMD:PCL3GUI;", false},
      {PrinterLanguage::hpgl2, "HP LaserJet III", "MFG:HP;CMD:PJL,PCL5;", true},
      {PrinterLanguage::epson24, "Epson LQ", "MFG:EPSON;CMD:ESCPL2,BDC;MDL:LQ-590;", true},
      {PrinterLanguage::epson9, "Epson Stylus", "MFG:EPSON;CMD:ESCPR1,BDC,D4;", false},
      {PrinterLanguage::x24, "IBM", "MFG:IBM;CMD:PPR;", true},
      {PrinterLanguage::hpgl, "HP DesignJet", "MFG:HP;CMD:HPGL2,PJL;", true},
      {PrinterLanguage::hpgl, "A PCL printer", "MFG:X;CMD:PCL;", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(takes(c.language, c.make_and_model, c.device_id), c.takes) << c.make_and_model << " " << c.device_id;
  }
}

}  // namespace
