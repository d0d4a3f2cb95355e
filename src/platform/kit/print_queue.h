// A job on a CUPS queue: a PostScript page goes as a PostScript document, which CUPS converts for
// whatever printer the queue has; a page in a printer's own language goes raw (no filter), only to
// a queue whose printer takes that language. The page is streamed as it is written, and the job's
// outcome, as the queue's printer tells it, is the kit's status.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "print_reporter.h"
#include "printer_catalogue.h"

struct CupsLibrary;
typedef struct _http_s http_t;

// A printer's condition as the kit's status, from its IPP printer-state (3 idle, 4 processing,
// 5 stopped), printer-state-reasons and printer-state-message: media-empty or media-needed is
// BGIPRT_NO_PAPER; offline, connecting-to-device, a stopped queue or a message that the printer is
// unavailable or may not exist BGIPRT_OFFLINE; any other error reason BGIPRT_IO_ERROR; else
// BGIPRT_OK. Reasons that are only warnings count for nothing.
int queue_condition(int printer_state, const std::vector<std::string>& reasons, std::string_view message = {});

// How a job in IPP job-state `job_state` ended: BGIPRT_OK when completed with its document taken by
// the printer; BGIPRT_IO_ERROR when cancelled or aborted, or completed although its job-state-reasons
// (an error, job-data-insufficient, job-completed-with-errors) or its job-printer-state-message (the
// backend's own words, in English) say that the printer refused the document or had only part of
// it; BGIPRT_NO_STATUS while it is pending, held, printing or stopped (its queue was stopped while it
// printed: it goes on when the queue is started again).
int ended_job_status(int job_state, const std::vector<std::string>& reasons = {}, std::string_view message = {});

// Whether a queue prints raw pages of a language whose printers name `command_sets` in their
// device IDs: a raw queue (no driver: CUPS calls its printer "Local Raw Printer") passes them to
// its printer as they are; any other queue only when its printer-device-id's command set (CMD: or
// COMMAND SET:) names one of them. A driverless queue's printer takes only what CUPS makes for it.
bool takes_raw_pages(std::string_view make_and_model, std::string_view device_id,
                     std::span<const std::string_view> command_sets);

// Whether a queue's job has been created and has not ended: a way out of the program must cancel it
// first. Async-signal-safe.
bool queue_job_in_progress();
// Cancels that job, so that none of it prints; nothing when there is none. Not for a signal
// handler: it asks the scheduler through libcups.
void cancel_queue_job_in_progress();

class PrintQueueJob {
 public:
  // How long the queue may take to print a job, counted from its last byte or from the user's last
  // answer: a queue that takes longer has its job cancelled, as an i/o error.
  static constexpr std::chrono::minutes kDefaultDeadline{15};
  // How long a printer may take to connect before it counts as off line: every job begins so.
  static constexpr std::chrono::seconds kConnectingAllowance{3};

  // A job on `queue` titled `title` ("RIZE" when empty), which must be UTF-8, of a page that goes as
  // `document` says.
  PrintQueueJob(std::string queue, std::string title, const QueueDocument& document,
                std::chrono::milliseconds deadline = kDefaultDeadline);
  ~PrintQueueJob();  // a job begun and not finished is cancelled
  PrintQueueJob(const PrintQueueJob&) = delete;
  PrintQueueJob& operator=(const PrintQueueJob&) = delete;

  // Reaches the scheduler (CUPS_SERVER, the client's settings) and asks for the queue: BGIPRT_OK, or
  // BGIPRT_OPEN_ERROR when the queue is missing or refuses jobs, when no scheduler or libcups
  // answers, or when the page is raw and the queue's printer is not known to take it (explanation()
  // then says so).
  int open();
  // Why open() refused the queue, for the user; empty when it gave no reason of its own.
  const std::string& explanation() const { return explanation_; }
  // The queue's printer now, as queue_condition tells it, BGIPRT_OPEN_ERROR when the queue is gone
  // or refuses jobs, BGIPRT_IO_ERROR when it cannot be asked. The printer's state reasons and
  // message count only when `reasons_count`: the scheduler keeps those its printer last reported
  // after the job that had them has gone, so before a job of its own only a stopped queue tells.
  int condition(bool reasons_count);
  // Creates the job and opens its document, once: BGIPRT_OK, or BGIPRT_OPEN_ERROR when the queue
  // has gone or refuses it, or BGIPRT_IO_ERROR.
  int start();
  // Sends bytes of the job, starting it first: BGIPRT_OK or the failure's status.
  int send(const void* bytes, std::size_t count);
  // Ends the job's document and waits, polling `should_abort`, until the queue has printed it: its
  // status. A printer that is not ready meanwhile is put to `reporter` (a key waits on, Esc gives
  // up with the condition's status); Esc during the wait cancels with BGIPRT_ABORTED. Whatever does
  // not end in BGIPRT_OK has its job cancelled.
  int finish(const std::function<bool()>& should_abort, PrintReporter* reporter);
  // Cancels the job, when one was created, so that none of it prints.
  void cancel();

 private:
  struct QueueAnswer;
  struct JobAnswer;

  http_t* connect() const;
  bool ask_queue(QueueAnswer& answer);
  bool create_job();
  JobAnswer ask_job();
  void close_connection();
  void set_ended();

  std::string queue_;
  std::string title_;
  QueueDocument document_;
  std::chrono::milliseconds deadline_;
  const CupsLibrary* cups_ = nullptr;
  http_t* http_ = nullptr;
  std::string printer_uri_;
  std::string explanation_;
  int job_id_ = 0;
  bool document_open_ = false;
  bool ended_ = false;  // finished well or cancelled: nothing more to do with the job
  // Since when the printer has been connecting, while it is.
  std::chrono::steady_clock::time_point connecting_since_{};
};
