// A raw job on a CUPS queue: the bytes the printer driver writes reach the queue's printer as they
// are (no filter), streamed as they are written, and the job's outcome is the kit's status.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "print_reporter.h"

struct CupsLibrary;
typedef struct _http_s http_t;

// A printer's condition as the kit's status, from its IPP printer-state (3 idle, 4 processing,
// 5 stopped) and printer-state-reasons: media-empty or media-needed is BGIPRT_NO_PAPER; offline or
// a stopped queue BGIPRT_OFFLINE; any other error reason BGIPRT_IO_ERROR; else BGIPRT_OK. Reasons
// that are only warnings count for nothing.
int queue_condition(int printer_state, const std::vector<std::string>& reasons);

// How a job in IPP job-state `job_state` ended: BGIPRT_OK when completed, BGIPRT_IO_ERROR when
// cancelled or aborted, BGIPRT_NO_STATUS while it is pending, held, printing or stopped (its queue
// was stopped while it printed: it goes on when the queue is started again).
int ended_job_status(int job_state);

class PrintQueueJob {
 public:
  // How long the queue may take to print a job, counted from its last byte or from the user's last
  // answer: a queue that takes longer has its job cancelled, as an i/o error.
  static constexpr std::chrono::minutes kDefaultDeadline{15};

  // A job on `queue` titled `title` ("RIZE" when empty), which must be UTF-8.
  PrintQueueJob(std::string queue, std::string title, std::chrono::milliseconds deadline = kDefaultDeadline);
  ~PrintQueueJob();  // a job begun and not finished is cancelled
  PrintQueueJob(const PrintQueueJob&) = delete;
  PrintQueueJob& operator=(const PrintQueueJob&) = delete;

  // Reaches the scheduler (CUPS_SERVER, the client's settings) and asks for the queue: BGIPRT_OK, or
  // BGIPRT_OPEN_ERROR when the queue is missing or refuses jobs, or when no scheduler or libcups
  // answers.
  int open();
  // The queue's printer now, as queue_condition tells it, BGIPRT_OPEN_ERROR when the queue is gone
  // or refuses jobs, BGIPRT_IO_ERROR when it cannot be asked. The printer's state reasons count
  // only when `reasons_count`: the scheduler keeps those its printer last reported after the job
  // that had them has gone, so before a job of its own only a stopped queue tells.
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
  http_t* connect() const;
  int job_state();
  void close_connection();

  std::string queue_;
  std::string title_;
  std::chrono::milliseconds deadline_;
  const CupsLibrary* cups_ = nullptr;
  http_t* http_ = nullptr;
  std::string printer_uri_;
  int job_id_ = 0;
  bool answered_ = false;  // the last question about the printer had its answer
  bool document_open_ = false;
  bool ended_ = false;  // finished well or cancelled: nothing more to do with the job
};
