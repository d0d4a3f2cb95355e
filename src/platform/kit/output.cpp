#include "output.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "bgiprt.h"
#include "pipe_signal.h"
#include "print_queue.h"
#include "printer_mode.h"

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kPollEveryBytes = 16 * 1024;

std::string first_existing(const char* path, const char* fallback) {
  return access(path, F_OK) == 0 || access(fallback, F_OK) != 0 ? path : fallback;
}

// The printer's lines as the port reads them: paper out and on line are active high, error low.
int condition_of(int lines) {
  if (lines & LP_POUTPA) return BGIPRT_NO_PAPER;
  if (!(lines & LP_PSELECD)) return BGIPRT_OFFLINE;
  if (!(lines & LP_PERRORP)) return BGIPRT_IO_ERROR;
  return BGIPRT_OK;
}

// Writes with SIGPIPE held back, so that a reader going away (a pipe, a socket) fails the job with
// EPIPE instead of ending the program.
ssize_t write_without_pipe_signal(int fd, const void* bytes, std::size_t count) {
  PipeSignalHeld held;
  return ::write(fd, bytes, count);
}

// Empties the regular file open as `fd` and, when the job created it, removes it, but only while
// `path` itself still names that file: a file renamed or replaced meanwhile is no longer the job's.
// Only async-signal-safe calls, for the exit clean-up.
void discard_file(int fd, const char* path, bool created, dev_t device, ino_t inode) {
  if (!path_names_file(path, device, inode)) return;
  if (ftruncate(fd, 0) != 0) return;  // not emptied: then not removed either
  if (created) unlink(path);
}

// The regular file a print is writing now, for a way out in the middle of the job (a signal, exit()).
struct FileInProgress {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  bool created = false;
  dev_t device = 0;
  ino_t inode = 0;
  char path[PATH_MAX] = {};
};
FileInProgress file_in_progress;

}  // namespace

bool path_names_file(const char* path, dev_t device, ino_t inode) {
  struct stat named {};
  return lstat(path, &named) == 0 && named.st_dev == device && named.st_ino == inode;
}

void discard_interrupted_print() {
  FileInProgress& file = file_in_progress;
  if (!file.active) return;
  // The record was complete before `active` was set (see note_regular_file).
  std::atomic_signal_fence(std::memory_order_acquire);
  file.active = 0;
  discard_file(file.fd, file.path, file.created, file.device, file.inode);
}

Destination port_of_mode(int mode, const PortDestinations& chosen) {
  const bool second = mode & kSecondPortBit;
  const std::size_t index = (mode & kSerialPortBit ? 2 : 0) + (second ? 1 : 0);
  if (chosen[index]) return *chosen[index];
  if (mode & kSerialPortBit) return {Destination::Kind::serial_port, second ? "/dev/ttyS1" : "/dev/ttyS0"};
  return {Destination::Kind::parallel_port,
          second ? first_existing("/dev/lp1", "/dev/usb/lp1") : first_existing("/dev/lp0", "/dev/usb/lp0")};
}

Output::Output(std::function<bool()> should_abort) : should_abort_(std::move(should_abort)) {}

Output::~Output() {
  if (fd_ < 0) return;
  if (regular_file_) file_in_progress.active = 0;
  close(fd_);
}

int Output::open(const Destination& destination, const std::string& job_title, const QueueDocument& document) {
  kind_ = destination.kind;
  path_ = destination.path;
  buffer_.reserve(kBlockBytes);
  if (kind_ == Destination::Kind::print_queue) {
    queue_ = std::make_unique<PrintQueueJob>(path_, job_title, document);
    return queue_->open();
  }
  struct stat named {};
  const bool port = kind_ == Destination::Kind::parallel_port || kind_ == Destination::Kind::serial_port;
  // A port set to a regular file gets the whole page or none, as a binary file does.
  if (port && stat(path_.c_str(), &named) == 0 && S_ISREG(named.st_mode)) kind_ = Destination::Kind::file;
  if (kind_ == Destination::Kind::descriptor) {
    // A copy of the caller's descriptor, which stays the caller's to close.
    fd_ = destination.descriptor >= 0 ? fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 0) : -1;
  } else if (kind_ == Destination::Kind::file) {
    open_file();
  } else {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (fd_ < 0) return BGIPRT_OPEN_ERROR;
  if (kind_ == Destination::Kind::serial_port) {
    termios settings{};
    if (tcgetattr(fd_, &settings) == 0) {
      cfmakeraw(&settings);
      settings.c_cflag |= CLOCAL;
      tcsetattr(fd_, TCSANOW, &settings);
    }
  }
  return BGIPRT_OK;
}

void Output::open_file() {
  // Made new if it can be, so that the job knows the file is its own to remove. Signals wait
  // until the exit clean-up knows of the new file, so that none leaves it behind.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  const int create_errno = errno;
  created_ = fd_ >= 0;
  if (created_) note_regular_file();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ >= 0 || create_errno != EEXIST) return;
  struct stat existing {};
  const bool regular = stat(path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (regular && open_replacement(existing)) return;
  // A regular file in a folder that takes no new file cannot be replaced whole: it is written in
  // place, emptied from the job's start. An existing device or pipe is opened as it is; the open
  // of a pipe whose reader is awaited stays interruptible.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (regular ? O_TRUNC : 0));
  if (fd_ >= 0) note_regular_file();
}

// The new file is made beside the one it replaces (beside a symbolic link's target, so that the
// link stays a link), with its permission bits, and never through a link of the new name.
bool Output::open_replacement(const struct stat& existing) {
  char* target = realpath(path_.c_str(), nullptr);
  if (!target) return false;
  std::string replaced = target;
  std::free(target);
  std::string name = replaced + ".rize-XXXXXX";
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ >= 0) {
    path_ = name;
    created_ = true;
    note_regular_file();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ < 0) return false;
  fchmod(fd_, existing.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
  replaced_path_ = std::move(replaced);
  replaced_device_ = existing.st_dev;
  replaced_inode_ = existing.st_ino;
  return true;
}

std::string Output::explanation() const { return queue_ ? queue_->explanation() : std::string(); }

bool Output::replaced_file_still_named() const {
  return path_names_file(replaced_path_.c_str(), replaced_device_, replaced_inode_);
}

int wait_until_ready(const std::function<int()>& condition, PrintReporter* reporter) {
  for (;;) {
    const int status = condition();
    if (status == BGIPRT_OK) return BGIPRT_OK;
    if (!reporter || !reporter->printer_put_right(bgiprt_status_text(status))) return status;
  }
}

int Output::wait_until_ready(PrintReporter* reporter) {
  if (queue_) return ::wait_until_ready([this] { return queue_->condition(false); }, reporter);
  if (kind_ != Destination::Kind::parallel_port) return BGIPRT_OK;
  return ::wait_until_ready(
      [this] {
        int lines = 0;
        if (ioctl(fd_, LPGETSTATUS, &lines) != 0) return static_cast<int>(BGIPRT_OK);  // a port that cannot tell
        return condition_of(lines);
      },
      reporter);
}

void Output::write(const void* bytes, std::size_t count) {
  // A queue's job is there from the page's first bytes, and is cancelled if the page is not ended.
  if (queue_ && status_ == 0) status_ = queue_->start();
  if (status_ != 0) return;
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (count > 0 && status_ == 0) {
    const std::size_t room = kBlockBytes - buffer_.size();
    const std::size_t part = count < room ? count : room;
    buffer_.insert(buffer_.end(), from, from + part);
    from += part;
    count -= part;
    bytes_since_poll_ += part;
    if (buffer_.size() == kBlockBytes) send_buffer();
    if (bytes_since_poll_ >= kPollEveryBytes) {
      bytes_since_poll_ = 0;
      if (should_abort_ && should_abort_()) status_ = BGIPRT_ABORTED;
    }
  }
}

void Output::send_buffer() {
  if (queue_) {
    status_ = queue_->send(buffer_.data(), buffer_.size());
    buffer_.clear();
    return;
  }
  std::size_t sent = 0;
  while (sent < buffer_.size() && status_ == 0) {
    const ssize_t n = write_without_pipe_signal(fd_, buffer_.data() + sent, buffer_.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      status_ = to_a_file() ? BGIPRT_WRITE_ERROR : BGIPRT_IO_ERROR;
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void Output::note_regular_file() {
  struct stat opened {};
  if (fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) return;
  regular_file_ = true;
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  if (path_.size() >= sizeof file_in_progress.path) return;
  FileInProgress& file = file_in_progress;
  file.active = 0;
  file.fd = fd_;
  file.created = created_;
  file.device = device_;
  file.inode = inode_;
  std::memcpy(file.path, path_.c_str(), path_.size() + 1);
  // A signal handler that sees `active` set must see the whole record.
  std::atomic_signal_fence(std::memory_order_release);
  file.active = 1;
}

bool Output::still_named_by_path() const {
  struct stat named {};
  return stat(path_.c_str(), &named) == 0 && named.st_dev == device_ && named.st_ino == inode_;
}

void Output::discard_partial_file() { discard_file(fd_, path_.c_str(), created_, device_, inode_); }

int Output::finish(PrintReporter* reporter) {
  if (status_ == 0 && !buffer_.empty()) send_buffer();
  if (queue_) {
    if (status_ == 0) {
      status_ = queue_->finish(should_abort_, reporter);
    } else {
      queue_->cancel();
    }
    return status_;
  }
  if (fd_ >= 0) {
    if (status_ == 0 && kind_ == Destination::Kind::serial_port) tcdrain(fd_);
    if (status_ == 0 && regular_file_ && !still_named_by_path()) status_ = BGIPRT_WRITE_ERROR;
    if (!replaced_path_.empty() && status_ == 0) {
      // The whole new file on the disk first, then in the old one's place in one step.
      if (!replaced_file_still_named() || fsync(fd_) != 0 || rename(path_.c_str(), replaced_path_.c_str()) != 0) {
        status_ = BGIPRT_WRITE_ERROR;
      }
    }
    if (status_ != 0 && regular_file_) discard_partial_file();
    if (regular_file_) file_in_progress.active = 0;
    if (::close(fd_) != 0 && status_ == 0) {
      status_ = to_a_file() ? BGIPRT_WRITE_ERROR : BGIPRT_IO_ERROR;
      // The last blocks failed on the way out: the file, still open by name, is emptied by it.
      if (regular_file_) {
        const int again = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (again >= 0) {
          struct stat opened {};
          if (fstat(again, &opened) == 0 && opened.st_dev == device_ && opened.st_ino == inode_) {
            discard_file(again, path_.c_str(), created_, device_, inode_);
          }
          ::close(again);
        }
      }
    }
    fd_ = -1;
  }
  return status_;
}
