#include "print_queue.h"

#include <cstring>
#include <thread>

#include "bgiprt.h"
#include "cups_library.h"
#include "output.h"
#include "pipe_signal.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the scheduler may take to take the connection and to answer a request, and how often a
// job is looked at.
constexpr double kRequestTimeoutSeconds = 30.0;
constexpr int kConnectTimeoutMilliseconds = 10000;
constexpr std::chrono::milliseconds kPollInterval{200};

bool ends_with(const std::string& text, const char* end) {
  const std::size_t length = std::strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// The reason's keyword without its severity suffix, or empty for a warning.
std::string reason_keyword(const std::string& reason) {
  if (ends_with(reason, "-warning")) return {};
  for (const char* suffix : {"-error", "-report"}) {
    if (ends_with(reason, suffix)) return reason.substr(0, reason.size() - std::strlen(suffix));
  }
  return reason;
}

// Never asks for a password on the console, which is the program's: a scheduler that wants one
// refuses the job.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }
// A request left unanswered for the timeout is given up.
int give_up(http_t*, void*) { return 0; }

bool ipp_failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

}  // namespace

int queue_condition(int printer_state, const std::vector<std::string>& reasons) {
  int condition = BGIPRT_OK;
  if (printer_state == IPP_PSTATE_STOPPED) condition = BGIPRT_OFFLINE;
  for (const std::string& reason : reasons) {
    const std::string keyword = reason_keyword(reason);
    if (keyword == "media-empty" || keyword == "media-needed") return BGIPRT_NO_PAPER;
    if (keyword == "offline") {
      condition = BGIPRT_OFFLINE;
    } else if (condition == BGIPRT_OK && ends_with(reason, "-error")) {
      condition = BGIPRT_IO_ERROR;
    }
  }
  return condition;
}

int ended_job_status(int job_state) {
  switch (job_state) {
    case IPP_JSTATE_COMPLETED:
      return BGIPRT_OK;
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
      return BGIPRT_IO_ERROR;
    default:
      return BGIPRT_NO_STATUS;
  }
}

PrintQueueJob::PrintQueueJob(std::string queue, std::string title, std::chrono::milliseconds deadline)
    : queue_(std::move(queue)), title_(title.empty() ? "RIZE" : std::move(title)), deadline_(deadline) {}

PrintQueueJob::~PrintQueueJob() {
  if (!ended_) cancel();
  close_connection();
}

http_t* PrintQueueJob::connect() const {
  PipeSignalHeld held;
  http_t* http = cups_->httpConnect2(cups_->cupsServer(), cups_->ippPort(), nullptr, AF_UNSPEC,
                                     cups_->cupsEncryption(), 1, kConnectTimeoutMilliseconds, nullptr);
  if (http) cups_->httpSetTimeout(http, kRequestTimeoutSeconds, give_up, nullptr);
  return http;
}

void PrintQueueJob::close_connection() {
  if (!http_) return;
  PipeSignalHeld held;
  cups_->httpClose(http_);
  http_ = nullptr;
}

int PrintQueueJob::open() {
  cups_ = cups_library();
  if (!cups_) return BGIPRT_OPEN_ERROR;
  cups_->cupsSetPasswordCB2(no_password, nullptr);
  char uri[HTTP_MAX_URI];
  if (cups_->httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", cups_->ippPort(),
                              "/printers/%s", queue_.c_str()) < HTTP_URI_STATUS_OK) {
    return BGIPRT_OPEN_ERROR;
  }
  printer_uri_ = uri;
  http_ = connect();
  if (!http_) return BGIPRT_OPEN_ERROR;
  const int now = condition(false);
  // A queue that is missing or refuses jobs, or a scheduler that does not answer, cannot be opened;
  // a printer that is not ready is for the question that follows.
  return now == BGIPRT_OPEN_ERROR || !answered_ ? BGIPRT_OPEN_ERROR : BGIPRT_OK;
}

int PrintQueueJob::condition(bool reasons_count) {
  answered_ = false;
  if (!http_) return BGIPRT_IO_ERROR;
  ipp_t* request = cups_->ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri_.c_str());
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups_->cupsUser());
  static const char* const kAttributes[] = {"printer-state", "printer-state-reasons", "printer-is-accepting-jobs"};
  cups_->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  ipp_t* response;
  {
    PipeSignalHeld held;
    response = cups_->cupsDoRequest(http_, request, "/");
  }
  const ipp_status_t status = cups_->cupsLastError();
  int result = BGIPRT_IO_ERROR;
  if (status == IPP_STATUS_ERROR_NOT_FOUND) {
    result = BGIPRT_OPEN_ERROR;
  } else if (response && !ipp_failed(status)) {
    answered_ = true;
    ipp_attribute_t* accepting = cups_->ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    ipp_attribute_t* state = cups_->ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t* reasons = cups_->ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD);
    std::vector<std::string> reason_list;
    for (int i = 0; reasons && i < cups_->ippGetCount(reasons); ++i) {
      if (const char* reason = cups_->ippGetString(reasons, i, nullptr)) reason_list.emplace_back(reason);
    }
    if (accepting && !cups_->ippGetBoolean(accepting, 0)) {
      result = BGIPRT_OPEN_ERROR;
    } else {
      if (!reasons_count) reason_list.clear();
      result = queue_condition(state ? cups_->ippGetInteger(state, 0) : IPP_PSTATE_IDLE, reason_list);
    }
  }
  cups_->ippDelete(response);
  return result;
}

int PrintQueueJob::start() {
  if (job_id_ != 0) return document_open_ ? BGIPRT_OK : BGIPRT_IO_ERROR;
  if (!http_) return BGIPRT_IO_ERROR;
  PipeSignalHeld held;
  job_id_ = cups_->cupsCreateJob(http_, queue_.c_str(), title_.c_str(), 0, nullptr);
  if (job_id_ <= 0) {
    job_id_ = 0;
    const ipp_status_t status = cups_->cupsLastError();
    return status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS ? BGIPRT_OPEN_ERROR
                                                                                                : BGIPRT_IO_ERROR;
  }
  document_open_ = cups_->cupsStartDocument(http_, queue_.c_str(), job_id_, title_.c_str(), CUPS_FORMAT_RAW, 1) ==
                   HTTP_STATUS_CONTINUE;
  return document_open_ ? BGIPRT_OK : BGIPRT_IO_ERROR;
}

int PrintQueueJob::send(const void* bytes, std::size_t count) {
  if (int started = start(); started != BGIPRT_OK) return started;
  PipeSignalHeld held;
  const char* from = static_cast<const char*>(bytes);
  if (cups_->cupsWriteRequestData(http_, from, count) != HTTP_STATUS_CONTINUE) return BGIPRT_IO_ERROR;
  return BGIPRT_OK;
}

int PrintQueueJob::job_state() {
  ipp_t* request = cups_->ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri_.c_str());
  cups_->ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id_);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups_->cupsUser());
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
  ipp_t* response;
  {
    PipeSignalHeld held;
    response = cups_->cupsDoRequest(http_, request, "/");
  }
  int state = IPP_JSTATE_ABORTED;
  const ipp_status_t status = cups_->cupsLastError();
  // A job that has left the queue's history was not cancelled here: it printed, where the
  // scheduler keeps no history of the jobs it printed.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) state = IPP_JSTATE_COMPLETED;
  if (response && !ipp_failed(status)) {
    if (ipp_attribute_t* found = cups_->ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
      state = cups_->ippGetInteger(found, 0);
    }
  }
  cups_->ippDelete(response);
  return state;
}

int PrintQueueJob::finish(const std::function<bool()>& should_abort, PrintReporter* reporter) {
  if (int started = start(); started != BGIPRT_OK) {
    cancel();
    return started;
  }
  ipp_status_t finished;
  {
    PipeSignalHeld held;
    finished = cups_->cupsFinishDocument(http_, queue_.c_str());
  }
  document_open_ = false;
  if (ipp_failed(finished)) {
    cancel();
    return BGIPRT_IO_ERROR;
  }
  // The printer's reasons tell of this job while it prints; a queue that now refuses new jobs still
  // prints the ones it has. A job that ends while the user is asked ends the question.
  const auto printer_ready = [this](int state) {
    if (ended_job_status(state) != BGIPRT_NO_STATUS) return static_cast<int>(BGIPRT_OK);
    const int now = condition(state == IPP_JSTATE_PROCESSING);
    return now == BGIPRT_OPEN_ERROR ? BGIPRT_OK : now;
  };
  Clock::time_point give_up_at = Clock::now() + deadline_;
  for (;;) {
    if (should_abort && should_abort()) {
      cancel();
      return BGIPRT_ABORTED;
    }
    const int state = job_state();
    if (const int ended = ended_job_status(state); ended != BGIPRT_NO_STATUS) {
      ended_ = true;
      return ended;
    }
    if (printer_ready(state) != BGIPRT_OK) {
      const int answer = ::wait_until_ready([&] { return printer_ready(job_state()); }, reporter);
      if (answer != BGIPRT_OK) {
        cancel();
        return answer;
      }
      give_up_at = Clock::now() + deadline_;
      continue;
    }
    if (Clock::now() >= give_up_at) {
      cancel();
      return BGIPRT_IO_ERROR;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

void PrintQueueJob::cancel() {
  ended_ = true;
  if (!cups_) return;
  // A document still being sent cannot share its connection with the cancel: the connection goes,
  // and the scheduler throws away what it had of the document.
  if (document_open_ || !http_) {
    close_connection();
    document_open_ = false;
    http_ = connect();
  }
  if (job_id_ == 0 || !http_) return;
  PipeSignalHeld held;
  cups_->cupsCancelJob2(http_, queue_.c_str(), job_id_, 0);
}
