#include "private_cups.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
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
// The driverless printers' ports: nothing else listens in the fixture's own network.
constexpr int kFirstDriverlessPort = 8631;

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

// The Debian package of each program the fixture runs, for the reason it gives when one is missing.
std::string not_installed(const std::string& program) {
  static const std::map<std::string, std::string> packages = {
      {"cupsd", "cups-daemon"},   {"ippeveprinter", "cups-ipp-utils"}, {"ppdc", "cups-ppdc"},
      {"unshare", "util-linux"},  {"nsenter", "util-linux"},           {"mount", "mount"}, {"umount", "mount"},
      {"ip", "iproute2"},         {"dbus-daemon", "dbus-daemon"},      {"dbus-send", "dbus-bin"},
      {"avahi-daemon", "avahi-daemon"}, {"sh", "dash"},                {"true", "coreutils"}};
  const auto known = packages.find(program);
  return program + " is not installed (it is in Debian's package " +
         (known == packages.end() ? std::string("cups-client") : known->second) + ")";
}

// The system's CUPS programs folder (ServerBin), which holds daemon/cups-exec, filter/ and backend/.
fs::path find_server_bin() {
  for (const char* candidate : {"/usr/lib/cups", "/usr/libexec/cups"})
    if (access((fs::path(candidate) / "daemon" / "cups-exec").c_str(), X_OK) == 0) return candidate;
  return {};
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

// `first`, then `rest`: a command line after the one that runs it somewhere.
std::vector<std::string> followed_by(std::vector<std::string> first, const std::vector<std::string>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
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
        run(root / "run"), printers(root / "printers"), titles(root / "titles"), drivers(root / "drivers"),
        documents(root / "documents") {}
  fs::path root, conf, bin, spool, log, run, printers;
  // The title each job reached its printer with, by job id: the scheduler forgets a job's name once
  // it has unloaded the ended job, within a second of its end.
  fs::path titles;
  fs::path drivers;    // the PostScript queues' drivers and PPDs, a folder for each
  fs::path documents;  // the driverless printers' spool folders, one for each
  fs::path socket() const { return run / "cups.sock"; }
  fs::path released() const { return root / "released"; }
  fs::path error_log() const { return log / "error_log"; }
  fs::path cupsd_output() const { return log / "cupsd_output"; }  // what cupsd wrote before its log was open
  fs::path network_ready() const { return run / "network-ready"; }
  fs::path network_output() const { return log / "network"; }  // the namespace's script, bus and avahi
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

// The namespace holder's script, run by unshare in the new network and mount namespace: its mounts
// are made private first, so that they do not propagate to the machine's, and where the root is no
// mount point (a chroot) the new /run must turn out private itself, or it goes at once and the
// fixture does not run. Then a /run of its own, the loopback interface up, a system bus, and
// avahi-daemon on it. Once both answer it touches the file $1 and waits until its standard
// input ends (the fixture closes it, or the test died), then kills whatever else is left in the
// namespace and ends its process group. The daemons stay in the foreground, in that group.
constexpr char kNetworkScript[] = R"script(ready=$1 mount=$2 ip=$3 dbus_daemon=$4 dbus_send=$5 avahi_daemon=$6 umount=$7
fail() { echo "$*" >&2; exit 1; }
run_is_shared() {
  while read -r id parent device root point options rest; do
    case "$point $rest" in
      "/run "*"shared:"*" - tmpfs rize-test-run "*) return 0 ;;
    esac
  done </proc/self/mountinfo
  return 1
}
avahi_on_bus() {
  case $("$dbus_send" --system --print-reply --dest=org.freedesktop.DBus / \
           org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Avahi 2>/dev/null) in
    *true*) return 0 ;;
  esac
  return 1
}
root_is_private=yes
"$mount" --make-rprivate / 2>/dev/null || root_is_private=no
"$mount" -t tmpfs -o mode=0755 rize-test-run /run || fail "mount -t tmpfs on /run failed"
if [ $root_is_private = no ] && run_is_shared; then
  "$umount" /run
  fail "the root is no mount point, and a mount on /run would reach the machine's mounts"
fi
mkdir -p /run/dbus /run/avahi-daemon || fail "cannot make /run/dbus and /run/avahi-daemon"
"$ip" link set lo up || fail "ip link set lo up failed"
"$dbus_daemon" --system --nofork --nopidfile </dev/null &
dbus=$!
until [ -S /run/dbus/system_bus_socket ]; do
  kill -0 "$dbus" 2>/dev/null || fail "dbus-daemon --system stopped"
  sleep 0.02
done
"$avahi_daemon" --no-drop-root --no-chroot </dev/null &
avahi=$!
until avahi_on_bus; do
  kill -0 "$avahi" 2>/dev/null || fail "avahi-daemon stopped"
  sleep 0.02
done
: >"$ready"
read -r line
network=$(readlink /proc/$$/ns/net)
for process in /proc/[0-9]*; do
  pid=${process#/proc/}
  [ "$pid" != $$ ] && [ "$(readlink "$process/ns/net" 2>/dev/null)" = "$network" ] && kill -KILL "$pid" 2>/dev/null
done
kill 0
)script";

// A PostScript printer's driver for ppdc, which makes "rizeps.ppd" of it.
std::string postscript_driver(const std::string& device_id) {
  std::string driver =
      "#include <font.defs>\n"
      "#include <media.defs>\n"
      "Font *\n"
      "Manufacturer \"RIZE tests\"\n"
      "ModelName \"Test PostScript Printer\"\n"
      "PCFileName \"rizeps.ppd\"\n"
      "Version 1.0\n"
      "DriverType ps\n"
      "ManualCopies no\n"
      "Attribute LanguageLevel \"\" \"3\"\n"
      "Attribute PSVersion \"\" \"(3010.000) 0\"\n"
      "Attribute DefaultColorSpace \"\" Gray\n"
      "Attribute FileSystem \"\" False\n"
      "Attribute TTRasterizer \"\" Type42\n";
  if (!device_id.empty()) driver += "Attribute 1284DeviceID \"\" \"" + device_id + "\"\n";
  return driver +
         "*MediaSize Letter\n"
         "MediaSize A4\n";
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

// A connection to the scheduler's socket (port 0) or to a printer, closed when it goes.
struct Connection {
  Connection(const std::string& host, int port)
      : http(httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, kRequestTimeoutMs,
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

// Where ippeveprinter on `port` takes its requests.
constexpr char kDriverlessResource[] = "/ipp/print";
std::string driverless_uri(int port) { return "ipp://localhost:" + std::to_string(port) + kDriverlessResource; }

// Sends `request` (which it takes) to `host` (the scheduler's socket, with port 0, or a printer's
// host) at `resource`; false, with the reason in `error`.
bool ask(const std::string& host, int port, const char* resource, ipp_t* request, Response& response,
         std::string& error) {
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  Connection connection(host, port);
  const std::string server = port == 0 ? host : host + ":" + std::to_string(port);
  if (!connection.http) {
    ippDelete(request);
    error = "cannot connect to " + server + ": " + strerror(errno);
    return false;
  }
  response.ipp = cupsDoRequest(connection.http, request, resource);
  if (!response.ipp || ippGetStatusCode(response.ipp) > IPP_STATUS_OK_CONFLICTING) {
    error = server + " answered: " + cupsLastErrorString();
    return false;
  }
  return true;
}

bool ask_scheduler(const std::string& socket, ipp_t* request, Response& response, std::string& error) {
  return ask(socket, 0, "/", request, response, error);
}

// The jobs of a Get-Jobs response, in order of their ids.
std::vector<PrivateCups::Job> jobs_in(ipp_t* response) {
  std::vector<PrivateCups::Job> found;
  // The jobs come as groups of job attributes, each begun by a separator.
  PrivateCups::Job job;
  bool in_job = false;
  auto finish = [&] {
    if (in_job && job.id > 0) found.push_back(job);
    job = PrivateCups::Job{};
    in_job = false;
  };
  for (ipp_attribute_t* attribute = ippFirstAttribute(response); attribute; attribute = ippNextAttribute(response)) {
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
  std::sort(found.begin(), found.end(),
            [](const PrivateCups::Job& a, const PrivateCups::Job& b) { return a.id < b.id; });
  return found;
}

// A Get-Printer-Attributes request for the attribute `name` of the scheduler's queue `queue`.
ipp_t* printer_attribute_request(const std::string& queue, const char* name) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name);
  return request;
}

// A Get-Jobs request for every job, ended ones included, of the printer at `uri`.
ipp_t* all_jobs_request(const std::string& uri) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  static const char* const wanted[] = {"job-id", "job-name", "job-state"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
  return request;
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

// Reaps the ended child `pid` (leaving its process group to be killed first) and tells how it ended.
std::string reap(pid_t& pid) {
  int status = 0;
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  return exit_description(status);
}

// Starts `arguments` (a program's path first) as the leader of a process group of its own, with
// nothing of the test's environment (CUPS_SERVERROOT, CUPS_DATADIR, ...), `input` (or /dev/null
// when it is -1) on its standard input, and its output in the file `output`. -1 when fork fails.
pid_t start_daemon(const std::vector<std::string>& arguments, const fs::path& output, int input = -1) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  char path_entry[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* environment[] = {path_entry, nullptr};
  const std::string output_path = output.string();
  // Made before fork: the child only execs or writes this and exits.
  const std::string exec_failed = "cannot run " + arguments[0] + "\n";

  const pid_t pid = fork();
  if (pid != 0) {
    if (pid > 0) setpgid(pid, pid);  // also here, so that the group exists before any kill
    return pid;
  }
  setpgid(0, 0);
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
  const int standard_input = input >= 0 ? input : open("/dev/null", O_RDONLY);
  const int log = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (standard_input < 0 || log < 0) _exit(127);
  dup2(standard_input, STDIN_FILENO);
  dup2(log, STDOUT_FILENO);
  dup2(log, STDERR_FILENO);
  closefrom(STDERR_FILENO + 1);
  execve(argv[0], argv.data(), environment);
  if (write(STDERR_FILENO, exec_failed.data(), exec_failed.size()) < 0) _exit(127);
  _exit(127);
}

// Stops the daemon `pid` that start_daemon started: SIGTERM, then, once it has ended or after a
// deadline, SIGKILL to whatever is left of its group, and reaps it.
void stop_daemon(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  wait_until([&] { return has_ended(pid); }, kStopLimit, kPollInterval);
  reap(pid);
}

// Whether `path` (a /proc/PID/ns/net) is the namespace `identity` is a stat of.
bool is_namespace(const fs::path& path, const struct stat& identity) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_dev == identity.st_dev && status.st_ino == identity.st_ino;
}

// The processes, but this one, in the network namespace `network`.
std::vector<pid_t> processes_in(int network) {
  std::vector<pid_t> found;
  struct stat identity {};
  if (fstat(network, &identity) != 0) return found;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t pid = std::stoi(name);
    if (pid != getpid() && is_namespace(entry.path() / "ns" / "net", identity)) found.push_back(pid);
  }
  return found;
}

}  // namespace

PrivateCups::PrivateCups() : PrivateCups(Options{}) {}

PrivateCups::PrivateCups(Options options) : options_(options) {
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
    why_not_running_ = not_installed("cupsd");
    return false;
  }
  const fs::path server_bin = find_server_bin();
  if (server_bin.empty()) {
    why_not_running_ = "cupsd's helper cups-exec is not installed";
    return false;
  }
  const Layout layout(folder_->path());
  // cupsd refuses programs in folders that others may write to, whatever the umask; the filters
  // run as the user lp, who must get through the fixture's folder to the job's files.
  const fs::perms folder_permissions = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(layout.root, folder_permissions);
  for (const fs::path& folder : {layout.conf, layout.bin, layout.bin / "backend", layout.bin / "daemon", layout.spool,
                                 layout.spool / "tmp", layout.log, layout.run, layout.printers, layout.titles,
                                 layout.drivers, layout.documents, layout.root / "cache", layout.root / "state"}) {
    fs::create_directories(folder);
    fs::permissions(folder, folder_permissions);
  }
  // The filters write their temporary files there as lp.
  fs::permissions(layout.spool / "tmp", fs::perms::all | fs::perms::sticky_bit);
  const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read;
  write_file(layout.conf / "cupsd.conf", cupsd_conf(layout), readable);
  write_file(layout.conf / "cups-files.conf", cups_files_conf(layout), readable);
  write_file(layout.bin / "backend" / "capture", capture_backend(layout), fs::perms::owner_all);
  // The system's filters convert PostScript jobs for the PostScript and driverless queues; its ipp
  // and socket backends reach the driverless and socket printers.
  for (const char* backend : {"ipp", "socket"})
    if (fs::exists(server_bin / "backend" / backend))
      fs::create_symlink(server_bin / "backend" / backend, layout.bin / "backend" / backend);
  fs::create_symlink(server_bin / "filter", layout.bin / "filter");
  fs::create_symlink(server_bin / "daemon" / "cups-exec", layout.bin / "daemon" / "cups-exec");
  server_ = layout.socket().string();

  if (options_.own_network && !start_network()) return false;

  const fs::path output = layout.cupsd_output();
  cupsd_ = start_daemon(followed_by(namespace_entry(), {cupsd, "-f", "-c", (layout.conf / "cupsd.conf").string(), "-s",
                                                        (layout.conf / "cups-files.conf").string()}),
                        output);
  if (cupsd_ < 0) {
    why_not_running_ = std::string("cannot start cupsd: fork: ") + strerror(errno);
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  std::string last_answer;
  for (;;) {
    if (has_ended(cupsd_)) {
      const std::string how = reap(cupsd_);
      why_not_running_ = "cupsd " + how + " before it answered: " + file_contents(output) +
                         last_lines(file_contents(layout.error_log()));
      return false;
    }
    // Any answer will do: with no queues yet, the scheduler answers that it has none.
    Response response;
    if (ask_scheduler(server_, ippNewRequest(IPP_OP_CUPS_GET_PRINTERS), response, last_answer) || response.ipp)
      return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      why_not_running_ = "cupsd did not answer within " + std::to_string(kStartLimit.count()) + " s (last: " +
                         last_answer + "): " + file_contents(output) + last_lines(file_contents(layout.error_log()));
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool PrivateCups::start_network() {
  std::map<std::string, std::string> programs;
  for (const char* name : {"unshare", "nsenter", "sh", "mount", "umount", "ip", "dbus-daemon", "dbus-send",
                           "avahi-daemon", "ippeveprinter", "true"}) {
    programs[name] = find_program(name);
    if (programs[name].empty()) {
      why_not_running_ = "the fixture's own network needs " + not_installed(name);
      return false;
    }
  }
  const Layout layout(folder_->path());
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) {
    why_not_running_ = std::string("cannot start the fixture's own network: pipe: ") + strerror(errno);
    return false;
  }
  network_holder_ = start_daemon({programs["unshare"], "--mount", "--net", "--propagation", "unchanged", programs["sh"],
                                  "-c", kNetworkScript, "rize-test-network", layout.network_ready().string(),
                                  programs["mount"], programs["ip"], programs["dbus-daemon"], programs["dbus-send"],
                                  programs["avahi-daemon"], programs["umount"]},
                                 layout.network_output(), input[0]);
  const int fork_error = errno;
  close(input[0]);
  network_holder_input_ = input[1];
  if (network_holder_ < 0) {
    why_not_running_ = std::string("cannot start the fixture's own network: fork: ") + strerror(fork_error);
    return false;
  }
  const bool ready = wait_until([&] { return fs::exists(layout.network_ready()) || has_ended(network_holder_); },
                                kStartLimit, kPollInterval);
  if (!ready || !fs::exists(layout.network_ready())) {
    const std::string how = ready ? " (unshare " + reap(network_holder_) + ")"
                                  : " within " + std::to_string(kStartLimit.count()) + " s";
    why_not_running_ = "the fixture's own network could not be set up" + how + ": " +
                       last_lines(file_contents(layout.network_output()), 10);
    return false;
  }
  network_ = open(("/proc/" + std::to_string(network_holder_) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
  if (network_ < 0) {
    why_not_running_ = std::string("cannot open the fixture's network namespace: ") + strerror(errno);
    return false;
  }
  nsenter_ = programs["nsenter"];
  ippeveprinter_ = programs["ippeveprinter"];
  do_nothing_ = programs["true"];
  return true;
}

std::vector<std::string> PrivateCups::namespace_entry() const {
  if (network_holder_ <= 0) return {};
  // Entering the mount namespace would change the root folder to the namespace's (out of a chroot)
  // and the working folder to it: both are taken back.
  return {nsenter_, "-t", std::to_string(network_holder_), "-m", "-n", "--root", "--wd=" + fs::current_path().string(),
          "--"};
}

void PrivateCups::stop() {
  stop_daemon(cupsd_);
  for (DriverlessPrinter& printer : driverless_) stop_daemon(printer.pid);
  stop_network();
  folder_.reset();
}

void PrivateCups::stop_network() {
  if (network_holder_input_ >= 0) {
    // The holder's script ends its process group (the bus and avahi) when its input ends.
    close(network_holder_input_);
    network_holder_input_ = -1;
  }
  if (network_holder_ > 0) {
    wait_until([&] { return has_ended(network_holder_); }, kStopLimit, kPollInterval);
    reap(network_holder_);
  }
  if (network_ >= 0) {
    // Only what the fixture started can be in its namespace; anything left of it (a backend in a
    // process group of its own, say) goes too.
    wait_until(
        [&] {
          const std::vector<pid_t> left = processes_in(network_);
          for (pid_t pid : left) kill(pid, SIGKILL);
          return left.empty();
        },
        kStopLimit, kPollInterval);
    close(network_);
    network_ = -1;
  }
}

bool PrivateCups::run_tool(const std::string& tool, const std::vector<std::string>& arguments,
                           const std::string& input) {
  const std::string program = find_program(tool);
  if (program.empty()) {
    last_output_.clear();
    last_error_ = not_installed(tool);
    return false;
  }
  std::vector<std::string> command = followed_by(namespace_entry(), {program});
  command.insert(command.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.arguments.assign(command.begin() + 1, command.end());
  options.keys = input;
  options.time_limit = kToolLimit;
  // The tool talks to this scheduler only, and with nothing that would send it elsewhere.
  options.environment = {environment_entry(), "CUPS_SERVERROOT", "CUPS_ENCRYPTION", "CUPS_DATADIR", "CUPS_STATEDIR"};
  const ProgramResult result = run_program(command.front(), options);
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
  return tell_capture_printer(queue, printer);
}

bool PrivateCups::tell_capture_printer(const std::string& queue, Printer printer) {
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

bool PrivateCups::add_postscript_queue(const std::string& queue, const std::string& device_file,
                                       const std::string& device_id) {
  if (!running()) {
    last_error_ = "the scheduler is not running: " + why_not_running_;
    return false;
  }
  // Either would end the PPD's string.
  if (device_id.find_first_of("\"\r\n") != std::string::npos) {
    last_error_ = "a 1284DeviceID cannot hold a quote or a line end: " + device_id;
    return false;
  }
  const fs::path driver = Layout(folder_->path()).drivers / std::to_string(++drivers_made_);
  try {
    fs::create_directories(driver);
    write_file(driver / "rize.drv", postscript_driver(device_id),
               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  } catch (const std::exception& error) {
    last_error_ = error.what();
    return false;
  }
  if (!run_tool("ppdc", {"-d", driver.string(), (driver / "rize.drv").string()})) return false;
  if (!run_tool("lpadmin", {"-p", queue, "-E", "-v", "capture:" + device_file, "-P", (driver / "rizeps.ppd").string()}))
    return false;
  return tell_capture_printer(queue, Printer::prints);
}

bool PrivateCups::add_socket_queue(const std::string& queue, int port) {
  if (!running()) {
    last_error_ = "the scheduler is not running: " + why_not_running_;
    return false;
  }
  return run_tool("lpadmin", {"-p", queue, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port), "-m", "raw"});
}

bool PrivateCups::add_driverless_queue(const std::string& queue) {
  if (!running()) {
    last_error_ = "the scheduler is not running: " + why_not_running_;
    return false;
  }
  if (!options_.own_network) {
    last_error_ = "a driverless queue needs Options::own_network: ippeveprinter needs DNS-SD, which runs only there";
    return false;
  }
  const Layout layout(folder_->path());
  const std::string number = std::to_string(driverless_.size() + 1);
  DriverlessPrinter printer{queue, -1, kFirstDriverlessPort + static_cast<int>(driverless_.size()),
                            layout.documents / number};
  const fs::path output = layout.log / ("ippeveprinter-" + number);
  try {
    fs::create_directories(printer.documents);
  } catch (const std::exception& error) {
    last_error_ = error.what();
    return false;
  }
  // It runs `true` on each document and sends what that writes to /dev/null, so that a job
  // completes once its document is in, and only the document stays in its folder: without a
  // command it pretends to print for 5 to 15 s.
  const std::vector<std::string> command = {ippeveprinter_, "-r", "off", "-p", std::to_string(printer.port), "-k",
                                            "-c", do_nothing_, "-D", "file:///dev/null", "-d",
                                            printer.documents.string(), queue};
  printer.pid = start_daemon(followed_by(namespace_entry(), command), output);
  if (printer.pid < 0) {
    last_error_ = std::string("cannot start ippeveprinter: fork: ") + strerror(errno);
    return false;
  }
  driverless_.push_back(printer);

  std::string last_answer;
  const auto answers = [&] {
    bool ok = false;
    in_network([&] {
      ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
      const std::string uri = driverless_uri(printer.port);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
      Response response;
      ok = ask("localhost", printer.port, kDriverlessResource, request, response, last_answer);
    });
    return ok;
  };
  const bool answered = wait_until([&] { return has_ended(printer.pid) || answers(); }, kStartLimit, kPollInterval);
  if (has_ended(printer.pid)) {
    last_error_ = "ippeveprinter " + reap(driverless_.back().pid) + ": " + last_lines(file_contents(output), 10);
    return false;
  }
  if (!answered) {
    last_error_ = "ippeveprinter did not answer within " + std::to_string(kStartLimit.count()) + " s (last: " +
                  last_answer + "): " + last_lines(file_contents(output), 10);
    return false;
  }
  return run_tool("lpadmin", {"-p", queue, "-E", "-v", driverless_uri(printer.port), "-m", "everywhere"});
}

const PrivateCups::DriverlessPrinter* PrivateCups::driverless_printer(const std::string& queue) const {
  for (auto printer = driverless_.rbegin(); printer != driverless_.rend(); ++printer)
    if (printer->queue == queue) return &*printer;
  return nullptr;
}

fs::path PrivateCups::printer_documents(const std::string& queue) const {
  const DriverlessPrinter* printer = driverless_printer(queue);
  return printer ? printer->documents : fs::path();
}

std::vector<PrivateCups::Job> PrivateCups::printer_jobs(const std::string& queue) const {
  const DriverlessPrinter* printer = driverless_printer(queue);
  if (!printer) {
    last_error_ = "no driverless printer was made for " + queue;
    return {};
  }
  std::vector<Job> found;
  // The caller waits for the worker thread, so it may set last_error_.
  in_network([&] {
    Response response;
    const std::string uri = driverless_uri(printer->port);
    if (ask("localhost", printer->port, kDriverlessResource, all_jobs_request(uri), response, last_error_))
      found = jobs_in(response.ipp);
  });
  return found;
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
  if (!running()) {
    last_error_ = "the scheduler is not running: " + why_not_running_;
    return {};
  }
  Response response;
  if (!ask_scheduler(server_, all_jobs_request(printer_uri(queue)), response, last_error_)) return {};
  std::vector<Job> found = jobs_in(response.ipp);
  for (Job& ended : found) {
    if (ended.title.empty()) ended.title = file_contents(Layout(folder_->path()).titles / std::to_string(ended.id));
  }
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
  Response response;
  if (!ask_scheduler(server_, printer_attribute_request(queue, "printer-state-reasons"), response, last_error_))
    return reasons;
  if (ipp_attribute_t* attribute = ippFindAttribute(response.ipp, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(attribute); ++i) reasons.push_back(ippGetString(attribute, i, nullptr));
  }
  return reasons;
}

std::string PrivateCups::printer_state_message(const std::string& queue) const {
  if (!running()) {
    last_error_ = "the scheduler is not running: " + why_not_running_;
    return "";
  }
  Response response;
  if (!ask_scheduler(server_, printer_attribute_request(queue, "printer-state-message"), response, last_error_))
    return "";
  ipp_attribute_t* attribute = ippFindAttribute(response.ipp, "printer-state-message", IPP_TAG_TEXT);
  const char* message = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
  return message ? message : "";
}

std::string PrivateCups::log() const {
  return folder_ ? file_contents(Layout(folder_->path()).error_log()) : std::string();
}

bool PrivateCups::in_network(const std::function<void()>& work) const {
  if (!options_.own_network) {
    work();
    return true;
  }
  if (network_ < 0) {
    last_error_ = "the fixture's own network is not running: " + why_not_running_;
    return false;
  }
  // A thread's network namespace is its own: the test's other threads stay in the machine's.
  int error = 0;
  std::thread worker([&] {
    if (setns(network_, CLONE_NEWNET) != 0) {
      error = errno;
      return;
    }
    work();
  });
  worker.join();
  if (error != 0) last_error_ = std::string("cannot enter the fixture's network namespace: ") + strerror(error);
  return error == 0;
}

std::string PrivateCups::network_namespace() const {
  if (network_ < 0) return "";
  std::error_code ignored;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(network_), ignored).string();
}

SocketPrinter::SocketPrinter(const PrivateCups& cups) {
  std::string error;
  const bool entered = cups.in_network([&] {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
      error = std::string("socket: ") + strerror(errno);
      return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      error = std::string("bind 127.0.0.1: ") + strerror(errno);
      return;
    }
    port_ = ntohs(address.sin_port);
  });
  if (!entered) error = cups.last_error();
  int stop[2];
  if (error.empty() && pipe2(stop, O_CLOEXEC) != 0) error = std::string("pipe: ") + strerror(errno);
  if (!error.empty()) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("cannot make a socket printer: " + error);
  }
  stop_read_ = stop[0];
  stop_write_ = stop[1];
}

SocketPrinter::~SocketPrinter() {
  close(stop_write_);  // the thread sees the pipe's end
  if (thread_.joinable()) thread_.join();
  close(stop_read_);
  close(listener_);
}

void SocketPrinter::start_listening() {
  if (thread_.joinable()) return;
  if (listen(listener_, 8) != 0) throw std::runtime_error(std::string("socket printer: listen: ") + strerror(errno));
  thread_ = std::thread([this] { serve(); });
}

std::string SocketPrinter::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void SocketPrinter::serve() {
  for (;;) {
    pollfd waiting[] = {{listener_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waiting[1].revents != 0) return;
    if ((waiting[0].revents & POLLIN) == 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const bool go_on = read_connection(connection);
    close(connection);
    if (!go_on) return;
  }
}

bool SocketPrinter::read_connection(int connection) {
  char buffer[65536];
  for (;;) {
    pollfd waiting[] = {{connection, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (waiting[1].revents != 0) return false;
    const ssize_t count = read(connection, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return true;  // the client has ended the job
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace rize_test
