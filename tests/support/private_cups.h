// A CUPS scheduler of a test's own, for the tests of printing to CUPS queues: never the system's
// scheduler, never the network.
//
// Its configuration, spool, state, logs and printcap live in a temporary folder; it listens only on
// a local socket there. Its queues are raw queues whose printer is a backend of the fixture's own,
// which writes each job's bytes to a file. Every wait has a deadline; the scheduler is started in a
// process group of its own, and everything in that group is killed and the scheduler reaped when
// the fixture ends, or when it failed to start.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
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

  PrivateCups();   // starts cupsd and waits (with a deadline) until it answers
  ~PrivateCups();  // stops it (SIGTERM, then SIGKILL after a deadline), removes the folder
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

  struct Job {
    int id = 0;
    // job-name; once the scheduler has forgotten it (it does so within a second of the job's end),
    // the title the job reached its printer with, or empty for a job that never reached it.
    std::string title;
    std::string state;  // "pending", "held", "processing", "stopped", "canceled", "aborted", "completed"
  };
  // Every job the queue has had, ended ones included, in order of their ids. Empty, with the
  // reason in last_error(), when the scheduler cannot be asked.
  std::vector<Job> jobs(const std::string& queue) const;
  // Waits (up to `limit`) until `condition(jobs(queue))` holds; returns whether it did.
  bool wait_for_jobs(const std::string& queue, const std::function<bool(const std::vector<Job>&)>& condition,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  // The queue's printer-state-reasons keywords ("none" when it has none), asked of the scheduler.
  std::vector<std::string> printer_state_reasons(const std::string& queue) const;

  // Runs a CUPS command-line tool (found on PATH or in the usual system folders) against this
  // scheduler only, `input` on its standard input; true when it exits with status 0. What it wrote
  // on standard output is kept in last_output(); its standard error (or output, when that is
  // empty) is kept in last_error() when it fails.
  bool run_tool(const std::string& tool, const std::vector<std::string>& arguments, const std::string& input = "");
  const std::string& last_output() const { return last_output_; }

  const std::string& last_error() const { return last_error_; }
  // The scheduler's error log, for failure messages.
  std::string log() const;

  // The fixture's folder, which holds the scheduler's own files.
  std::string folder() const;

 private:
  bool start();
  void stop();

  std::unique_ptr<TemporaryFolder> folder_;
  pid_t cupsd_ = -1;
  std::string server_;
  std::string why_not_running_;
  mutable std::string last_error_;
  std::string last_output_;
};

}  // namespace rize_test
