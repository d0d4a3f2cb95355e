// Where a print goes: a file, a parallel or serial port, or a CUPS queue, written in large blocks
// with every failure kept as the kit's status.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bgiprt.h"
#include "encoder.h"
#include "print_reporter.h"
#include "printer_catalogue.h"

class PrintQueueJob;

struct Destination {
  enum class Kind { file, parallel_port, serial_port, descriptor, print_queue };
  Kind kind;
  std::string path;     // Kind::print_queue: the queue's name
  int descriptor = -1;  // Kind::descriptor: a descriptor the caller opened and keeps
};

// What the ports setting chose for LPT1, LPT2, COM1 and COM2, in that order; a port not chosen
// prints on its own device.
using PortDestinations = std::array<std::optional<Destination>, 4>;

// The port a printer mode names: its serial-port bit and its second-port bit. LPT1 is /dev/lp0, or
// /dev/usb/lp0 where there is no /dev/lp0; LPT2 /dev/lp1 or /dev/usb/lp1; COM1 /dev/ttyS0, COM2
// /dev/ttyS1; unless `chosen` names another device or a queue for it.
Destination port_of_mode(int mode, const PortDestinations& chosen = {});

// For the program's exit clean-ups (signals, exit() in the middle of a print): empties the regular
// file a print is writing now, and removes it when that print created it (a new file that was to
// replace an existing one included, which stays as it was). Async-signal-safe; does nothing when no
// print is writing a file.
void discard_interrupted_print();

// True while the name `path` itself (a link is not followed) names the file `device`/`inode`: what
// a run may remove or replace is only ever the file it made or found there, never what has taken
// the name since. Async-signal-safe.
bool path_names_file(const char* path, dev_t device, ino_t inode);

// Asks `reporter` to have the printer put right for as long as `condition` reads a status other than
// BGIPRT_OK: BGIPRT_OK once it does, or the condition's status when the user gives up, or at once
// with no reporter to ask.
int wait_until_ready(const std::function<int()>& condition, PrintReporter* reporter);

class Output : public ByteSink {
 public:
  // `should_abort` is asked now and then while bytes go out; true stops the job as aborted.
  explicit Output(std::function<bool()> should_abort);
  ~Output() override;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens the destination (a serial port is set to raw bytes); BGIPRT_OK or BGIPRT_OPEN_ERROR. A
  // file that does not exist is made; an existing regular file (a symbolic link's target) is not
  // touched until the job ends: the job writes a new file beside it, which takes its place when the
  // job ends in BGIPRT_OK. A port's device that is a regular file is written as such a file. Other
  // devices and pipes are opened as they are. A queue is asked whether it exists, takes jobs and,
  // for a raw page, whether its printer takes the page's language; its job, titled `job_title`, of
  // a page that goes as `document` says, starts with the first bytes written.
  int open(const Destination& destination, const std::string& job_title = {}, const QueueDocument& document = {});
  // Why open() failed, for the user, where the kit's status alone would not tell; else empty.
  std::string explanation() const;
  // On a parallel port or a queue, has `reporter` ask the user to put right a printer without
  // paper, off line or in error until it is ready: BGIPRT_OK, or the condition's status when the
  // user gives up.
  int wait_until_ready(PrintReporter* reporter);

  void write(const void* bytes, std::size_t count) override;
  bool failed() const override { return status_ != 0; }
  // Stops the job: nothing more is sent, and it ends as aborted by the user.
  void abort() {
    if (status_ == 0) status_ = BGIPRT_ABORTED;
  }
  // Sends what is left and closes: BGIPRT_OK or the status of the first failure. A file that its
  // path no longer names (removed or replaced while printing) has lost its output: a write error;
  // so has a job whose file to replace was taken away meanwhile. A job to a regular file that does
  // not end in BGIPRT_OK leaves no partial page: a file it created is removed (a file it was to
  // replace stays as it was), one written in place is emptied. Devices, pipes and ports are left
  // alone. A queue's job is waited for until the queue has printed it, `reporter` asking the user
  // meanwhile to put right a printer that is not ready, and Esc cancelling it; a job that does not
  // end in BGIPRT_OK is cancelled, so that nothing of it prints.
  int finish(PrintReporter* reporter = nullptr);

 private:
  void open_file();
  bool open_replacement(const struct stat& existing);
  bool replaced_file_still_named() const;
  bool to_a_file() const { return kind_ == Destination::Kind::file || kind_ == Destination::Kind::descriptor; }
  void send_buffer();
  // Records a regular file just opened, for the checks at the end and the exit clean-up.
  void note_regular_file();
  bool still_named_by_path() const;
  void discard_partial_file();

  std::function<bool()> should_abort_;
  Destination::Kind kind_ = Destination::Kind::file;
  int fd_ = -1;
  std::string path_;
  bool regular_file_ = false;
  bool created_ = false;  // the open made the file; it did not exist before
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The existing file that the new file at path_ replaces when the job ends well; empty when none.
  std::string replaced_path_;
  dev_t replaced_device_ = 0;
  ino_t replaced_inode_ = 0;
  int status_ = 0;
  std::vector<unsigned char> buffer_;
  std::size_t bytes_since_poll_ = 0;
  std::unique_ptr<PrintQueueJob> queue_;
};
