// A CUPS scheduler of a test's own, for the tests of printing to CUPS queues: never the system's
// scheduler, never the machine's network.
//
// Its configuration, spool, state, logs and printcap live in a temporary folder; it listens only on
// a local socket there. Its printers are a backend of the fixture's own, which writes each job's
// bytes to a file (behind a raw queue or a PostScript one), TCP ports of the test's own (socket
// printers), or IPP Everywhere printers of its own (ippeveprinter, in the private network only).
// Every wait has a deadline; each daemon is started in a process group of its own, and when the
// fixture ends, or failed to start, each is stopped (cupsd ends its jobs' filters and backends),
// whatever is left of its group is killed, and it is reaped.
//
// With Options::own_network the scheduler runs in a network and mount namespace of its own, which
// has only a loopback interface, and a /run of its own holding a system bus and an avahi-daemon
// (ippeveprinter will not run without DNS-SD). Its socket is still a file in the fixture's folder,
// so the test and the program under test reach it from outside as in the default mode. Everything
// still running in that namespace is killed when the fixture ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rize_test {

class TemporaryFolder;

class PrivateCups {
 public:
  // What a queue's printer does with a job.
  enum class Printer {
    prints,         // writes the job's bytes to the device file at once
    has_no_paper,   // reports media-empty-error (STATE: +media-empty-error on stderr) and waits;
                    // once release_printers() is called it clears the state and prints
    takes_forever,  // waits until release_printers() (or the end of the fixture), then prints
  };

  struct Options {
    // Runs the scheduler in a network of its own (see above): needed for add_driverless_queue.
    bool own_network = false;
  };

  PrivateCups();  // as PrivateCups(Options{})
  // Starts cupsd (in own_network mode, after the namespace, its bus and avahi-daemon) and waits
  // (with a deadline) until it answers.
  explicit PrivateCups(Options options);
  // Stops the printers and cupsd (SIGTERM, then SIGKILL after a deadline), then the namespace's
  // daemons and whatever else runs in it, and removes the folder.
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  bool running() const { return cupsd_ > 0; }
  const std::string& why_not_running() const { return why_not_running_; }  // why it could not start, for GTEST_SKIP
  const std::string& server() const { return server_; }  // the socket's path: the value for CUPS_SERVER
  // "CUPS_SERVER=<socket>", for RunOptions::environment.
  std::string environment_entry() const { return "CUPS_SERVER=" + server_; }
  // Makes libcups in the test's own process use this scheduler from now on, for the jobs a test
  // makes itself: libcups keeps the server it found first, whatever CUPS_SERVER says later.
  void serve_this_process() const;

  // Adds an enabled raw queue accepting jobs, whose printer behaves as told; every job's bytes
  // arrive whole in `device_file` (each job replaces the one before). False, with the tool's
  // message in last_error(), when lpadmin fails.
  bool add_raw_queue(const std::string& queue, const std::string& device_file, Printer printer = Printer::prints);
  bool disable(const std::string& queue);  // cupsdisable: the queue is stopped, still accepts jobs
  bool enable(const std::string& queue);   // cupsenable: the queue prints again
  bool reject(const std::string& queue);   // cupsreject: the queue refuses new jobs
  void release_printers();                 // the waiting printers go on

  // Adds an enabled queue with a PostScript PPD (made by ppdc: manufacturer "RIZE tests",
  // LanguageLevel 3, Letter and A4, and `device_id` as its 1284DeviceID, which the scheduler shows
  // as printer-device-id) whose printer is the capture backend writing to `device_file` as
  // add_raw_queue's does: PostScript jobs reach it through the pstops filter. False, with the
  // reason in last_error(), when ppdc or lpadmin fails or `device_id` holds a quote or a line end.
  bool add_postscript_queue(const std::string& queue, const std::string& device_file,
                            const std::string& device_id = "");
  // Adds an enabled raw queue whose printer is socket://127.0.0.1:`port` (see SocketPrinter).
  bool add_socket_queue(const std::string& queue, int port);
  // own_network mode only: starts an IPP Everywhere printer of the fixture's own (ippeveprinter,
  // which keeps each job's document in printer_documents(queue) and completes it at once), waits
  // until it answers, and adds a driverless queue for it (lpadmin -m everywhere, which asks the
  // printer what it takes). False, with the reason in last_error(), when any of that fails.
  bool add_driverless_queue(const std::string& queue);
  // The folder where the driverless printer of `queue` keeps each job's document, named
  // "<job id>-<document name>.<extension of the format it arrived in>"; empty for another queue.
  std::filesystem::path printer_documents(const std::string& queue) const;

  struct Job {
    int id = 0;
    // job-name; once the scheduler has forgotten it (it does so within a second of the job's end),
    // the title the job reached its capture printer with, or empty for a job that never reached one.
    std::string title;
    std::string state;  // "pending", "held", "processing", "stopped", "canceled", "aborted", "completed"
  };
  // Every job the queue has had, ended ones included, in order of their ids. Empty, with the
  // reason in last_error(), when the scheduler cannot be asked.
  std::vector<Job> jobs(const std::string& queue) const;
  // Waits (up to `limit`) until `condition(jobs(queue))` holds; returns whether it did.
  bool wait_for_jobs(const std::string& queue, const std::function<bool(const std::vector<Job>&)>& condition,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // The jobs the driverless printer of `queue` holds itself (Get-Jobs asked of ippeveprinter), in
  // order of its own job ids, which are not the scheduler's. Empty, with the reason in last_error(),
  // when it cannot be asked.
  std::vector<Job> printer_jobs(const std::string& queue) const;

  // The queue's printer-state-reasons keywords ("none" when it has none), asked of the scheduler.
  std::vector<std::string> printer_state_reasons(const std::string& queue) const;
  // The queue's printer-state-message (empty when it has none, or with the reason in last_error()
  // when the scheduler cannot be asked).
  std::string printer_state_message(const std::string& queue) const;

  // Runs a CUPS command-line tool (found on PATH or in the usual system folders) against this
  // scheduler only, `input` on its standard input, inside the namespace in own_network mode (so
  // that it reaches the printers there); true when it exits with status 0. What it wrote
  // on standard output is kept in last_output(); its standard error (or output, when that is
  // empty) is kept in last_error() when it fails.
  bool run_tool(const std::string& tool, const std::vector<std::string>& arguments, const std::string& input = "");
  const std::string& last_output() const { return last_output_; }

  const std::string& last_error() const { return last_error_; }
  // The scheduler's error log, for failure messages.
  std::string log() const;

  // The fixture's folder, which holds the scheduler's own files.
  std::string folder() const;

  // Runs `work` in the scheduler's network: in own_network mode on a thread that has entered the
  // namespace (sockets made there stay in it), else at once. False, without running it, when the
  // namespace cannot be entered.
  bool in_network(const std::function<void()>& work) const;
  // The namespace's identity as /proc/PID/ns/net shows it ("net:[4026532175]"); empty in the
  // default mode.
  std::string network_namespace() const;

 private:
  struct DriverlessPrinter {
    std::string queue;
    pid_t pid = -1;
    int port = 0;
    std::filesystem::path documents;
  };

  bool start();
  bool start_network();
  void stop();
  void stop_network();
  // The command that runs a program inside the namespace: empty in the default mode.
  std::vector<std::string> namespace_entry() const;
  // Tells the capture backend how the printer of `queue` behaves.
  bool tell_capture_printer(const std::string& queue, Printer printer);
  const DriverlessPrinter* driverless_printer(const std::string& queue) const;

  Options options_;
  std::unique_ptr<TemporaryFolder> folder_;
  pid_t network_holder_ = -1;  // the process that holds the namespace and runs its bus and avahi
  int network_holder_input_ = -1;  // it ends when this pipe is closed, also when the test dies
  int network_ = -1;               // the namespace, kept open while the fixture lives
  std::string nsenter_, ippeveprinter_, do_nothing_;  // the programs found for the namespace
  pid_t cupsd_ = -1;
  std::vector<DriverlessPrinter> driverless_;
  int drivers_made_ = 0;
  std::string server_;
  std::string why_not_running_;
  mutable std::string last_error_;
  std::string last_output_;
};

// A printer on a TCP port (for socket:// queues) that is switched off until start_listening():
// its port is bound but does not listen, so connections to it are refused. Made in the network of
// a PrivateCups (inside its namespace in own_network mode); it must end before that fixture does.
class SocketPrinter {
 public:
  // Binds a free port on 127.0.0.1. Throws std::runtime_error when it cannot.
  explicit SocketPrinter(const PrivateCups& cups);
  ~SocketPrinter();  // stops accepting, joins its thread, closes its sockets
  SocketPrinter(const SocketPrinter&) = delete;
  SocketPrinter& operator=(const SocketPrinter&) = delete;

  int port() const { return port_; }
  // From now on accepts connections, one at a time, each read until the client ends it.
  void start_listening();
  std::string received() const;  // every byte received so far, connection after connection

 private:
  void serve();
  bool read_connection(int connection);

  int listener_ = -1;
  int stop_read_ = -1;  // a pipe whose write end is closed to stop the thread
  int stop_write_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string received_;
};

}  // namespace rize_test
