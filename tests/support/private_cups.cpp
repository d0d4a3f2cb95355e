#include "private_cups.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "program_runner.h"
#include "temporary_folder.h"
#include "test_files.h"

namespace rize_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 30s;        // cupsd on a machine with all cores busy
constexpr auto kStopLimit = 10s;         // from SIGTERM to SIGKILL
constexpr auto kPollInterval = 50ms;
constexpr int kRequestTimeoutMs = 5000;  // one IPP request on the socket
constexpr std::chrono::milliseconds kToolLimit = 30s;

// Where the CUPS programs are looked for when PATH does not have them (it may be unset, and the
// administration tools live in sbin).
const char* const kSystemFolders[] = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"};

std::string find_program(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* path = getenv("PATH")) {
    std::istringstream entries(path);
    for (std::string entry; std::getline(entries, entry, ':');)
      if (!entry.empty()) folders.push_back(entry);
  }
  folders.insert(folders.end(), std::begin(kSystemFolders), std::end(kSystemFolders));
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string find_cups_exec() {
  for (const char* candidate : {"/usr/lib/cups/daemon/cups-exec", "/usr/libexec/cups/daemon/cups-exec"})
    if (access(candidate, X_OK) == 0) return candidate;
  return "";
}

// The end of a log, enough to tell why the scheduler stopped.
std::string last_lines(const std::string& text, std::size_t count = 30) {
  std::size_t start = text.size();
  for (std::size_t lines = 0; start > 0 && lines <= count;)
    if (text[--start] == '\n') ++lines;
  return start == 0 ? text : text.substr(start + 1);
}

void write_file(const fs::path& path, const std::string& content, fs::perms permissions) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  fs::permissions(path, permissions);
}

// `text` as one word for the shell, in single quotes.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The scheduler's configuration files name these folders; cupsd reads no other configuration.
struct Layout {
  explicit Layout(const fs::path& root)
      : root(root), conf(root / "conf"), bin(root / "bin"), spool(root / "spool"), log(root / "log"),
        run(root / "run"), printers(root / "printers"), titles(root / "titles") {}
  fs::path root, conf, bin, spool, log, run, printers;
  // The title each job reached its printer with, by job id: the scheduler forgets a job's name once
  // it has unloaded the ended job, within a second of its end.
  fs::path titles;
  fs::path socket() const { return run / "cups.sock"; }
  fs::path released() const { return root / "released"; }
  fs::path error_log() const { return log / "error_log"; }
  fs::path cupsd_output() const { return log / "cupsd_output"; }  // what cupsd wrote before its log was open
};

std::string cupsd_conf(const Layout& layout) {
  return "Listen " + layout.socket().string() + "\n"
         "LogLevel debug\n"
         "WebInterface No\n"
         "Browsing No\n"
         "BrowseLocalProtocols none\n"
         "DefaultAuthType None\n"
         "<Location />\n"
         "  Order allow,deny\n"
         "  Allow all\n"
         "</Location>\n"
         "<Policy default>\n"
         "  JobPrivateAccess all\n"
         "  JobPrivateValues none\n"
         "  SubscriptionPrivateAccess all\n"
         "  SubscriptionPrivateValues none\n"
         "  <Limit All>\n"
         "    Order deny,allow\n"
         "  </Limit>\n"
         "</Policy>\n";
}

std::string cups_files_conf(const Layout& layout) {
  const std::string log = layout.log.string();
  return "ServerRoot " + layout.conf.string() + "\n"
         "ServerBin " + layout.bin.string() + "\n"
         "DataDir /usr/share/cups\n"
         "DocumentRoot /usr/share/cups/doc-root\n"
         "RequestRoot " + layout.spool.string() + "\n"
         "TempDir " + (layout.spool / "tmp").string() + "\n"
         "CacheDir " + (layout.root / "cache").string() + "\n"
         "StateDir " + (layout.root / "state").string() + "\n"
         "AccessLog " + log + "/access_log\n"
         "ErrorLog " + log + "/error_log\n"
         "PageLog " + log + "/page_log\n"
         // A missing printcap would make cupsd write the system's.
         "Printcap " + (layout.run / "printcap").string() + "\n"
         "FileDevice Yes\n";
}

// The backend of every queue, "capture:<device file>". Its mode is 0700, so that cupsd running as
// root runs it as root too. It copies the job to a ".part" file and renames it, so that a reader
// never sees half a job; a queue's file in printers/ tells it how to behave, and the file
// "released" lets waiting printers go on. It gives up when the fixture's folder is gone.
std::string capture_backend(const Layout& layout) {
  return "#!/bin/sh\n"
         "# A printer whose paper is the file named by the device URI.\n"
         "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; fi\n"
         "printf '%s' \"$3\" > " + shell_quoted(layout.titles.string()) + "/\"$1\"\n"
         "printers=" + shell_quoted(layout.printers.string()) + "\n"
         "released=" + shell_quoted(layout.released().string()) + "\n"
         "wait_for_release() {\n"
         "  while [ ! -e \"$released\" ]; do\n"
         "    [ -d \"$printers\" ] || exit 1\n"
         "    sleep 0.1\n"
         "  done\n"
         "}\n"
         "case $(cat \"$printers/$PRINTER\" 2>/dev/null) in\n"
         "  has_no_paper)\n"
         "    echo 'STATE: +media-empty-error' >&2\n"
         "    wait_for_release\n"
         "    echo 'STATE: -media-empty-error' >&2 ;;\n"
         "  takes_forever) wait_for_release ;;\n"
         "esac\n"
         "device=${DEVICE_URI#capture:}\n"
         "if [ -n \"$6\" ]; then cat -- \"$6\" > \"$device.part\" || exit 1\n"
         "else cat > \"$device.part\" || exit 1\n"
         "fi\n"
         "mv -f -- \"$device.part\" \"$device\"\n";
}

const char* printer_word(PrivateCups::Printer printer) {
  switch (printer) {
    case PrivateCups::Printer::prints: return "prints";
    case PrivateCups::Printer::has_no_paper: return "has_no_paper";
    case PrivateCups::Printer::takes_forever: return "takes_forever";
  }
  return "prints";
}

const char* job_state_word(int state) {
  switch (state) {
    case IPP_JSTATE_PENDING: return "pending";
    case IPP_JSTATE_HELD: return "held";
    case IPP_JSTATE_PROCESSING: return "processing";
    case IPP_JSTATE_STOPPED: return "stopped";
    case IPP_JSTATE_CANCELED: return "canceled";
    case IPP_JSTATE_ABORTED: return "aborted";
    case IPP_JSTATE_COMPLETED: return "completed";
  }
  return "unknown";
}

// A connection to the scheduler's socket, closed when it goes.
struct Connection {
  explicit Connection(const std::string& socket)
      : http(httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, kRequestTimeoutMs,
                          nullptr)) {}
  ~Connection() {
    if (http) httpClose(http);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* http;
};

struct Response {
  ~Response() {
    if (ipp) ippDelete(ipp);
  }
  ipp_t* ipp = nullptr;
};

std::string printer_uri(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", queue.c_str());
  return uri;
}

// Sends `request` (which it takes) to the scheduler; false, with the reason in `error`.
bool ask(const std::string& socket, ipp_t* request, Response& response, std::string& error) {
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  Connection connection(socket);
  if (!connection.http) {
    ippDelete(request);
    error = "cannot connect to " + socket + ": " + strerror(errno);
    return false;
  }
  response.ipp = cupsDoRequest(connection.http, request, "/");
  if (!response.ipp || ippGetStatusCode(response.ipp) > IPP_STATUS_OK_CONFLICTING) {
    error = std::string("the scheduler answered: ") + cupsLastErrorString();
    return false;
  }
  return true;
}

// Whether the child `pid` has ended, without reaping it (so that its process group cannot be taken
// by another process before it is killed).
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::string exit_description(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was killed by signal ") + strsignal(WTERMSIG(status));
  return "ended";
}

}  // namespace

PrivateCups::PrivateCups() {
  try {
    folder_ = std::make_unique<TemporaryFolder>("cups");
    if (!start()) stop();
  } catch (const std::exception& error) {
    why_not_running_ = std::string("cannot set up a private CUPS scheduler: ") + error.what();
    stop();
  }
}

PrivateCups::~PrivateCups() { stop(); }

std::string PrivateCups::folder() const { return folder_ ? folder_->path().string() : ""; }

bool PrivateCups::start() {
  const std::string cupsd = find_program("cupsd");
  if (cupsd.empty()) {
    why_not_running_ = "cupsd is not installed (it is in Debian's package cups-daemon)";
    return false;
  }
  const std::string cups_exec = find_cups_exec();
  if (cups_exec.empty()) {
    why_not_running_ = "cupsd's helper cups-exec is not installed";
    return false;
  }
  const Layout layout(folder_->path());
  // cupsd refuses programs in folders that others may write to, whatever the umask.
  const fs::perms folder_permissions = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec;
  for (const fs::path& folder : {layout.conf, layout.bin, layout.bin / "backend", layout.bin / "daemon",
                                 layout.bin / "filter", layout.spool, layout.spool / "tmp", layout.log, layout.run,
                                 layout.printers, layout.titles, layout.root / "cache", layout.root / "state"}) {
    fs::create_directories(folder);
    fs::permissions(folder, folder_permissions);
  }
  const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read;
  write_file(layout.conf / "cupsd.conf", cupsd_conf(layout), readable);
  write_file(layout.conf / "cups-files.conf", cups_files_conf(layout), readable);
  write_file(layout.bin / "backend" / "capture", capture_backend(layout), fs::perms::owner_all);
  fs::create_symlink(cups_exec, layout.bin / "daemon" / "cups-exec");
  server_ = layout.socket().string();

  const std::vector<std::string> arguments = {cupsd, "-f", "-c", (layout.conf / "cupsd.conf").string(),
                                              "-s", (layout.conf / "cups-files.conf").string()};
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Nothing of the test's environment (CUPS_SERVERROOT, CUPS_DATADIR, ...) reaches the scheduler.
  char path_entry[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* environment[] = {path_entry, nullptr};
  const std::string output = layout.cupsd_output().string();
  // Made before fork: the child only execs or writes this and exits.
  const std::string exec_failed = "cannot run " + cupsd + "\n";

  const pid_t pid = fork();
  if (pid < 0) {
    why_not_running_ = std::string("cannot start cupsd: fork: ") + strerror(errno);
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);
    sigset_t empty;
    sigemptyset(&empty);
    sigprocmask(SIG_SETMASK, &empty, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
    const int input = open("/dev/null", O_RDONLY);
    const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || log < 0) _exit(127);
    dup2(input, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    closefrom(STDERR_FILENO + 1);
    execve(argv[0], argv.data(), environment);
    if (write(STDERR_FILENO, exec_failed.data(), exec_failed.size()) < 0) _exit(127);
    _exit(127);
  }
  cupsd_ = pid;
  setpgid(pid, pid);  // also here, so that the group exists before any kill below

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  std::string last_answer;
  for (;;) {
    if (has_ended(cupsd_)) {
      int status = 0;
      kill(-cupsd_, SIGKILL);
      waitpid(cupsd_, &status, 0);
      cupsd_ = -1;
      why_not_running_ = "cupsd " + exit_description(status) + " before it answered: " + file_contents(output) +
                         last_lines(file_contents(layout.error_log()));
      return false;
    }
    // Any answer will do: with no queues yet, the scheduler answers that it has none.
    Response response;
    if (ask(server_, ippNewRequest(IPP_OP_CUPS_GET_PRINTERS), response, last_answer) || response.ipp) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      why_not_running_ = "cupsd did not answer within " + std::to_string(kStartLimit.count()) +
                         " s (last: " + last_answer + "): " + file_contents(output) + last_lines(file_contents(layout.error_log()));
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

void PrivateCups::stop() {
  if (cupsd_ > 0) {
    kill(cupsd_, SIGTERM);
    wait_until([&] { return has_ended(cupsd_); }, kStopLimit, kPollInterval);
    // Whatever is left of its group (a backend still waiting, say) goes with it.
    kill(-cupsd_, SIGKILL);
    int status = 0;
    while (waitpid(cupsd_, &status, 0) < 0 && errno == EINTR) {
    }
    cupsd_ = -1;
  }
  folder_.reset();
}

bool PrivateCups::run_tool(const std::string& tool, const std::vector<std::string>& arguments,
                           const std::string& input) {
  const std::string program = find_program(tool);
  if (program.empty()) {
    last_output_.clear();
    last_error_ = tool + " is not installed (it is in Debian's package cups-client)";
    return false;
  }
  RunOptions options;
  options.arguments = arguments;
  options.keys = input;
  options.time_limit = kToolLimit;
  // The tool talks to this scheduler only, and with nothing that would send it elsewhere.
  options.environment = {environment_entry(), "CUPS_SERVERROOT", "CUPS_ENCRYPTION", "CUPS_DATADIR", "CUPS_STATEDIR"};
  const ProgramResult result = run_program(program, options);
  last_output_ = result.standard_output;
  if (result.exit_status == 0) return true;
  std::string message = result.standard_error.empty() ? result.standard_output : result.standard_error;
  if (result.timed_out) message = "did not end within " + std::to_string(kToolLimit.count() / 1000) + " s. " + message;
  last_error_ = tool + " failed: " + message;
  return false;
}

bool PrivateCups::add_raw_queue(const std::string& queue, const std::string& device_file, Printer printer) {
  if (!running()) {
    last_error_ = "the scheduler is not running: " + why_not_running_;
    return false;
  }
  if (!run_tool("lpadmin", {"-p", queue, "-E", "-v", "capture:" + device_file, "-m", "raw"})) return false;
  // lpadmin has taken the name, so it is a plain file name here.
  try {
    write_file(Layout(folder_->path()).printers / queue, printer_word(printer),
               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  } catch (const std::exception& error) {
    last_error_ = error.what();
    return false;
  }
  return true;
}

bool PrivateCups::disable(const std::string& queue) { return run_tool("cupsdisable", {queue}); }

void PrivateCups::serve_this_process() const { cupsSetServer(server_.c_str()); }

bool PrivateCups::enable(const std::string& queue) { return run_tool("cupsenable", {queue}); }

bool PrivateCups::reject(const std::string& queue) { return run_tool("cupsreject", {queue}); }

void PrivateCups::release_printers() {
  if (!folder_) return;
  std::ofstream(Layout(folder_->path()).released());
}

std::vector<PrivateCups::Job> PrivateCups::jobs(const std::string& queue) const {
  std::vector<Job> found;
  if (!running()) {
    last_error_ = "the scheduler is not running: " + why_not_running_;
    return found;
  }
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  static const char* const wanted[] = {"job-id", "job-name", "job-state"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
  Response response;
  if (!ask(server_, request, response, last_error_)) return found;
  // The jobs come as groups of job attributes, each begun by a separator.
  Job job;
  bool in_job = false;
  auto finish = [&] {
    if (in_job && job.id > 0) found.push_back(job);
    job = Job{};
    in_job = false;
  };
  for (ipp_attribute_t* attribute = ippFirstAttribute(response.ipp); attribute;
       attribute = ippNextAttribute(response.ipp)) {
    if (ippGetGroupTag(attribute) != IPP_TAG_JOB) {
      finish();
      continue;
    }
    in_job = true;
    const char* name = ippGetName(attribute);
    if (!name) continue;
    if (!strcmp(name, "job-id") && ippGetValueTag(attribute) == IPP_TAG_INTEGER) {
      job.id = ippGetInteger(attribute, 0);
    } else if (!strcmp(name, "job-name")) {
      const char* title = ippGetString(attribute, 0, nullptr);
      job.title = title ? title : "";
    } else if (!strcmp(name, "job-state") && ippGetValueTag(attribute) == IPP_TAG_ENUM) {
      job.state = job_state_word(ippGetInteger(attribute, 0));
    }
  }
  finish();
  for (Job& ended : found) {
    if (ended.title.empty()) ended.title = file_contents(Layout(folder_->path()).titles / std::to_string(ended.id));
  }
  std::sort(found.begin(), found.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return found;
}

bool PrivateCups::wait_for_jobs(const std::string& queue,
                                const std::function<bool(const std::vector<Job>&)>& condition,
                                std::chrono::milliseconds limit) const {
  return wait_until([&] { return condition(jobs(queue)); }, limit, kPollInterval);
}

std::vector<std::string> PrivateCups::printer_state_reasons(const std::string& queue) const {
  std::vector<std::string> reasons;
  if (!running()) {
    last_error_ = "the scheduler is not running: " + why_not_running_;
    return reasons;
  }
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-reasons");
  Response response;
  if (!ask(server_, request, response, last_error_)) return reasons;
  if (ipp_attribute_t* attribute = ippFindAttribute(response.ipp, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(attribute); ++i) reasons.push_back(ippGetString(attribute, i, nullptr));
  }
  return reasons;
}

std::string PrivateCups::log() const {
  return folder_ ? file_contents(Layout(folder_->path()).error_log()) : std::string();
}

}  // namespace rize_test
