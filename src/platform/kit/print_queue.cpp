#include "print_queue.h"

#include <algorithm>
#include <csignal>
#include <thread>

#include "bgiprt.h"
#include "cups_library.h"
#include "output.h"
#include "pipe_signal.h"
#include "setting_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the scheduler may take to take the connection and to answer a request, and how often a
// job is looked at.
constexpr double kRequestTimeoutSeconds = 30.0;
constexpr int kConnectTimeoutMilliseconds = 10000;
constexpr std::chrono::milliseconds kPollInterval{200};

// The make and model CUPS gives a queue without a driver.
constexpr std::string_view kRawQueueModel = "Local Raw Printer";

// What CUPS's backends say (in English, the language of the program's jobs) when the printer
// refused a document or got only part of it, while the job still ends "completed".
constexpr std::string_view kRefusalMessages[] = {
    "Unable to add document to print job.", "Print job was not accepted.",
    "Printer cannot print supplied content.", "Printer cannot print with supplied options.",
    "Unable to read print data.",           "Unable to write print data",
};
// Job state reasons that say the same.
constexpr std::string_view kRefusalReasons[] = {"job-data-insufficient", "job-completed-with-errors"};
// Words of a printer-state-message that say the printer cannot be reached.
constexpr std::string_view kUnreachableWords[] = {"unavailable", "may not exist"};

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool contains(std::span<const std::string_view> list, std::string_view value) {
  for (std::string_view entry : list) {
    if (entry == value) return true;
  }
  return false;
}

// The reason's keyword without its severity suffix, or empty for a warning.
std::string_view reason_keyword(std::string_view reason) {
  if (ends_with(reason, "-warning")) return {};
  for (std::string_view suffix : {"-error", "-report"}) {
    if (ends_with(reason, suffix)) return reason.substr(0, reason.size() - suffix.size());
  }
  return reason;
}

// The command sets an IEEE 1284 device ID names ("MFG:HP;CMD:PJL,PCL;" gives PJL and PCL).
std::vector<std::string_view> command_sets_of(std::string_view device_id) {
  std::vector<std::string_view> sets;
  while (!device_id.empty()) {
    const std::size_t end = device_id.find(';');
    const std::string_view field = device_id.substr(0, end);
    device_id = end == std::string_view::npos ? std::string_view{} : device_id.substr(end + 1);
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = trimmed(field.substr(0, colon));
    if (!same_ignoring_case(key, "CMD") && !same_ignoring_case(key, "COMMAND SET")) continue;
    std::string_view list = field.substr(colon + 1);
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      if (std::string_view set = trimmed(list.substr(0, comma)); !set.empty()) sets.push_back(set);
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  return sets;
}

// Never asks for a password on the console, which is the program's: a scheduler that wants one
// refuses the job.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }
// A request left unanswered for the timeout is given up.
int give_up(http_t*, void*) { return 0; }

bool ipp_failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

// The job that a way out of the program must cancel: the flag for signal handlers, the job itself
// for the cancel.
volatile std::sig_atomic_t job_in_progress_flag = 0;
PrintQueueJob* job_in_progress = nullptr;

}  // namespace

int queue_condition(int printer_state, const std::vector<std::string>& reasons, std::string_view message) {
  int condition = BGIPRT_OK;
  if (printer_state == IPP_PSTATE_STOPPED) condition = BGIPRT_OFFLINE;
  for (std::string_view word : kUnreachableWords) {
    if (message.find(word) != std::string_view::npos) condition = BGIPRT_OFFLINE;
  }
  for (const std::string& reason : reasons) {
    const std::string_view keyword = reason_keyword(reason);
    if (keyword == "media-empty" || keyword == "media-needed") return BGIPRT_NO_PAPER;
    if (keyword == "offline" || keyword == "connecting-to-device") {
      condition = BGIPRT_OFFLINE;
    } else if (condition == BGIPRT_OK && ends_with(reason, "-error")) {
      condition = BGIPRT_IO_ERROR;
    }
  }
  return condition;
}

int ended_job_status(int job_state, const std::vector<std::string>& reasons, std::string_view message) {
  switch (job_state) {
    case IPP_JSTATE_COMPLETED:
      if (contains(kRefusalMessages, message)) return BGIPRT_IO_ERROR;
      for (const std::string& reason : reasons) {
        if (ends_with(reason, "-error") || contains(kRefusalReasons, reason)) return BGIPRT_IO_ERROR;
      }
      return BGIPRT_OK;
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
      return BGIPRT_IO_ERROR;
    default:
      return BGIPRT_NO_STATUS;
  }
}

bool takes_raw_pages(std::string_view make_and_model, std::string_view device_id,
                     std::span<const std::string_view> command_sets) {
  if (make_and_model == kRawQueueModel) return true;
  for (std::string_view set : command_sets_of(device_id)) {
    for (std::string_view taken : command_sets) {
      if (same_ignoring_case(set, taken)) return true;
    }
  }
  return false;
}

bool queue_job_in_progress() { return job_in_progress_flag != 0; }

void cancel_queue_job_in_progress() {
  if (job_in_progress) job_in_progress->cancel();
}

// What the scheduler tells of the queue.
struct PrintQueueJob::QueueAnswer {
  bool accepting = true;
  int state = IPP_PSTATE_IDLE;
  std::vector<std::string> reasons;
  std::string message;
  std::string make_and_model;
  std::string device_id;
};

// What it tells of the job.
struct PrintQueueJob::JobAnswer {
  int state = IPP_JSTATE_ABORTED;
  std::vector<std::string> reasons;
  std::string message;
};

PrintQueueJob::PrintQueueJob(std::string queue, std::string title, const QueueDocument& document,
                             std::chrono::milliseconds deadline)
    : queue_(std::move(queue)),
      title_(title.empty() ? "RIZE" : std::move(title)),
      document_(document),
      deadline_(deadline) {}

PrintQueueJob::~PrintQueueJob() {
  if (!ended_) cancel();
  set_ended();
  close_connection();
}

void PrintQueueJob::set_ended() {
  ended_ = true;
  if (job_in_progress == this) {
    job_in_progress_flag = 0;
    job_in_progress = nullptr;
  }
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
  QueueAnswer answer;
  // A queue that is missing or refuses jobs, or a scheduler that does not answer, cannot be opened;
  // a printer that is not ready is for the question that follows.
  if (!ask_queue(answer) || !answer.accepting) return BGIPRT_OPEN_ERROR;
  if (document_.format.empty() && !takes_raw_pages(answer.make_and_model, answer.device_id, document_.command_sets)) {
    explanation_ = "The printer of the CUPS queue \"" + queue_ + "\" is not known to take " +
                   std::string(document_.pages) + " pages (the queue is not raw, and the printer's device ID does "
                   "not name them); choose Postscript in the printer menu to print on it.";
    return BGIPRT_OPEN_ERROR;
  }
  return BGIPRT_OK;
}

bool PrintQueueJob::ask_queue(QueueAnswer& answer) {
  if (!http_) return false;
  ipp_t* request = cups_->ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri_.c_str());
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups_->cupsUser());
  static const char* const kAttributes[] = {"printer-state",         "printer-state-reasons",
                                            "printer-state-message", "printer-is-accepting-jobs",
                                            "printer-make-and-model", "printer-device-id"};
  cups_->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  ipp_t* response;
  {
    PipeSignalHeld held;
    response = cups_->cupsDoRequest(http_, request, "/");
  }
  const bool answered = response && !ipp_failed(cups_->cupsLastError());
  if (answered) {
    const auto text = [&](const char* name) {
      ipp_attribute_t* found = cups_->ippFindAttribute(response, name, IPP_TAG_TEXT);
      const char* value = found ? cups_->ippGetString(found, 0, nullptr) : nullptr;
      return std::string(value ? value : "");
    };
    if (ipp_attribute_t* accepting = cups_->ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
      answer.accepting = cups_->ippGetBoolean(accepting, 0) != 0;
    }
    if (ipp_attribute_t* state = cups_->ippFindAttribute(response, "printer-state", IPP_TAG_ENUM)) {
      answer.state = cups_->ippGetInteger(state, 0);
    }
    ipp_attribute_t* reasons = cups_->ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD);
    for (int i = 0; reasons && i < cups_->ippGetCount(reasons); ++i) {
      if (const char* reason = cups_->ippGetString(reasons, i, nullptr)) answer.reasons.emplace_back(reason);
    }
    answer.message = text("printer-state-message");
    answer.make_and_model = text("printer-make-and-model");
    answer.device_id = text("printer-device-id");
  }
  cups_->ippDelete(response);
  return answered;
}

int PrintQueueJob::condition(bool reasons_count) {
  QueueAnswer answer;
  if (!ask_queue(answer)) {
    return cups_ && cups_->cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? BGIPRT_OPEN_ERROR : BGIPRT_IO_ERROR;
  }
  if (!answer.accepting) return BGIPRT_OPEN_ERROR;
  if (!reasons_count) {
    answer.reasons.clear();
    answer.message.clear();
  }
  // Every job begins with its printer connecting: only a printer that takes long is off line.
  const bool connecting = std::find(answer.reasons.begin(), answer.reasons.end(), "connecting-to-device") !=
                          answer.reasons.end();
  if (!connecting) {
    connecting_since_ = {};
  } else if (connecting_since_ == Clock::time_point{}) {
    connecting_since_ = Clock::now();
  }
  if (connecting && Clock::now() - connecting_since_ < kConnectingAllowance) {
    std::erase(answer.reasons, "connecting-to-device");
  }
  return queue_condition(answer.state, answer.reasons, answer.message);
}

bool PrintQueueJob::create_job() {
  ipp_t* request = cups_->ippNewRequest(IPP_OP_CREATE_JOB);
  // The job is in English, whatever the user's language: the messages that the queue's filters and
  // backend give of it are read here, to tell a refused page from a printed one.
  if (ipp_attribute_t* language =
          cups_->ippFindAttribute(request, "attributes-natural-language", IPP_TAG_LANGUAGE)) {
    cups_->ippSetString(request, &language, 0, "en");
  }
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri_.c_str());
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups_->cupsUser());
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title_.c_str());
  const std::string resource = printer_uri_.substr(printer_uri_.find("/printers/"));
  ipp_t* response = cups_->cupsDoRequest(http_, request, resource.c_str());
  if (response && !ipp_failed(cups_->cupsLastError())) {
    if (ipp_attribute_t* id = cups_->ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) {
      job_id_ = cups_->ippGetInteger(id, 0);
    }
  }
  cups_->ippDelete(response);
  return job_id_ > 0;
}

int PrintQueueJob::start() {
  if (job_id_ != 0) return document_open_ ? BGIPRT_OK : BGIPRT_IO_ERROR;
  if (!http_) return BGIPRT_IO_ERROR;
  PipeSignalHeld held;
  // From the request on, a way out of the program cancels the job it makes.
  job_in_progress = this;
  job_in_progress_flag = 1;
  if (!create_job()) {
    job_id_ = 0;
    set_ended();
    const ipp_status_t status = cups_->cupsLastError();
    return status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS ? BGIPRT_OPEN_ERROR
                                                                                                : BGIPRT_IO_ERROR;
  }
  const std::string format = document_.format.empty() ? CUPS_FORMAT_RAW : std::string(document_.format);
  document_open_ = cups_->cupsStartDocument(http_, queue_.c_str(), job_id_, title_.c_str(), format.c_str(), 1) ==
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

PrintQueueJob::JobAnswer PrintQueueJob::ask_job() {
  ipp_t* request = cups_->ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri_.c_str());
  cups_->ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id_);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups_->cupsUser());
  static const char* const kAttributes[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
  cups_->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  ipp_t* response;
  {
    PipeSignalHeld held;
    response = cups_->cupsDoRequest(http_, request, "/");
  }
  JobAnswer answer;
  const ipp_status_t status = cups_->cupsLastError();
  // A job that has left the queue's history was not cancelled here: it printed, where the
  // scheduler keeps no history of the jobs it printed.
  if (status == IPP_STATUS_ERROR_NOT_FOUND) answer.state = IPP_JSTATE_COMPLETED;
  if (response && !ipp_failed(status)) {
    if (ipp_attribute_t* found = cups_->ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
      answer.state = cups_->ippGetInteger(found, 0);
    }
    ipp_attribute_t* reasons = cups_->ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD);
    for (int i = 0; reasons && i < cups_->ippGetCount(reasons); ++i) {
      if (const char* reason = cups_->ippGetString(reasons, i, nullptr)) answer.reasons.emplace_back(reason);
    }
    if (ipp_attribute_t* message = cups_->ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT)) {
      if (const char* text = cups_->ippGetString(message, 0, nullptr)) answer.message = text;
    }
  }
  cups_->ippDelete(response);
  return answer;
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
  const auto printer_ready = [this](const JobAnswer& job) {
    if (ended_job_status(job.state, job.reasons, job.message) != BGIPRT_NO_STATUS) return static_cast<int>(BGIPRT_OK);
    const int now = condition(job.state == IPP_JSTATE_PROCESSING);
    return now == BGIPRT_OPEN_ERROR ? BGIPRT_OK : now;
  };
  Clock::time_point give_up_at = Clock::now() + deadline_;
  for (;;) {
    if (should_abort && should_abort()) {
      cancel();
      return BGIPRT_ABORTED;
    }
    const JobAnswer job = ask_job();
    if (const int ended = ended_job_status(job.state, job.reasons, job.message); ended != BGIPRT_NO_STATUS) {
      // A job that did not print is cancelled, so that nothing of it is left on the printer.
      if (ended != BGIPRT_OK) cancel();
      set_ended();
      return ended;
    }
    if (printer_ready(job) != BGIPRT_OK) {
      const int answer = ::wait_until_ready([&] { return printer_ready(ask_job()); }, reporter);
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
  if (!cups_) {
    set_ended();
    return;
  }
  // A document still being sent cannot share its connection with the cancel: the connection goes,
  // and the scheduler throws away what it had of the document.
  if (document_open_ || !http_) {
    close_connection();
    document_open_ = false;
    http_ = connect();
  }
  if (job_id_ != 0 && http_) {
    PipeSignalHeld held;
    cups_->cupsCancelJob2(http_, queue_.c_str(), job_id_, 0);
  }
  set_ended();
}
