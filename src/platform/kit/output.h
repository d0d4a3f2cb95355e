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

// For the program's exit clean-ups (signals, exit() in the middle of a print): removes the regular
// file a print is writing now when that print made it (the page made beside an existing file
// included, which stays as it was). Async-signal-safe; does nothing when no print is writing a
// file of its own.
void discard_interrupted_print();

// A file of no name, open for reading and writing, in the user's runtime folder, else the temporary
// folder ($TMPDIR, else /tmp), which goes when it is closed: where a page or a scratch file is made
// when the folder it belongs in takes no new file. -1 when none can be made.
int open_unnamed_private_file();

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
  // `never_written` names the files no print may write, under any name (the test-results file).
  explicit Output(std::function<bool()> should_abort, std::function<bool(const struct stat&)> never_written = {});
  ~Output() override;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens the destination (a serial port is set to raw bytes); BGIPRT_OK or BGIPRT_OPEN_ERROR. A
  // file that does not exist is made. An existing regular file (a symbolic link's target) is not
  // touched until the job ends in BGIPRT_OK: the page is made in a file beside it or, where its
  // folder takes no new file, in a file of no name elsewhere, and then takes its place (see
  // finish). A port's device that is a regular file is written as such a file. A named pipe is
  // opened without waiting for its reader (wait_until_ready waits for one); other devices are
  // opened as they are. A destination that is a file `never_written` names is refused. A queue is
  // asked whether it exists, takes jobs and, for a raw page, whether its printer takes the page's
  // language; its job, titled `job_title`, of a page that goes as `document` says, starts with the
  // first bytes written.
  int open(const Destination& destination, const std::string& job_title = {}, const QueueDocument& document = {});
  // Why open() failed, for the user, where the kit's status alone would not tell; else empty.
  std::string explanation() const;
  // On a parallel port or a queue, has `reporter` ask the user to put right a printer without
  // paper, off line or in error until it is ready; a named pipe without a reader counts as a
  // printer off line: BGIPRT_OK, or the condition's status when the user gives up.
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
  // not end in BGIPRT_OK leaves no partial page: a file it made is removed, and a file it was to
  // replace stays as it was. A finished page takes an existing file's place by a rename where the
  // new file keeps the old one's owner, group, mode and extended attributes and the old one has no
  // other name; otherwise it is written into the existing file. Devices, pipes and ports are left
  // alone. A queue's job is waited for until the queue has printed it, `reporter` asking the user
  // meanwhile to put right a printer that is not ready, and Esc cancelling it; a job that does not
  // end in BGIPRT_OK is cancelled, so that nothing of it prints.
  int finish(PrintReporter* reporter = nullptr);

 private:
  void open_file();
  void open_existing(const struct stat& existing);
  bool open_page_beside_target();
  bool open_pipe_or_device();
  bool refused_as_never_written(const struct stat& file);
  bool refused_as_never_written(int fd);
  bool target_still_named() const;
  bool page_can_take_target_place() const;
  int put_page_in_place();
  int copy_page_into_target();
  bool to_a_file() const { return kind_ == Destination::Kind::file || kind_ == Destination::Kind::descriptor; }
  void send_buffer();
  // Records a regular file the job has just made, for the checks at the end and the exit clean-up.
  void note_regular_file();
  bool still_named_by_path() const;
  void discard_partial_file();

  std::function<bool()> should_abort_;
  std::function<bool(const struct stat&)> never_written_;
  Destination::Kind kind_ = Destination::Kind::file;
  int fd_ = -1;
  std::string path_;
  bool regular_file_ = false;  // fd_ is a regular file the job made at path_, its own to remove
  bool awaiting_reader_ = false;  // path_ is a named pipe whose reader has not come yet
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The existing file that the page in fd_ takes the place of when the job ends well, open for
  // writing as `target_fd_`; empty and -1 when none.
  std::string target_path_;
  int target_fd_ = -1;
  dev_t target_device_ = 0;
  ino_t target_inode_ = 0;
  std::string explanation_;
  int status_ = 0;
  std::vector<unsigned char> buffer_;
  std::size_t bytes_since_poll_ = 0;
  std::unique_ptr<PrintQueueJob> queue_;
};
