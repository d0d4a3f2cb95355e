#include "output.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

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

// Removes the regular file open as `fd` that the job made, but only while `path` itself still names
// that file: a file renamed or replaced meanwhile is no longer the job's. A file the job did not make
// is never written before the job ends well, so there is nothing of it to undo. Only
// async-signal-safe calls, for the exit clean-up.
void discard_file(const char* path, dev_t device, ino_t inode) {
  if (path_names_file(path, device, inode)) unlink(path);
}

// Runs `work` with every signal held back, so that no way out can come in the middle of it.
template <typename Work>
auto with_signals_held(Work work) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  auto result = work();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

// The names of the extended attributes of the file open as `fd`, each ended by a NUL; nullopt when
// they cannot be listed.
std::optional<std::string> attribute_names(int fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: the list grew meanwhile
  }
  return std::nullopt;
}

// The value of the extended attribute `name` of the file open as `fd`.
std::optional<std::string> attribute_value(int fd, const char* name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

bool lists_name(const std::string& names, std::string_view name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    if (std::string_view(names).substr(at, end - at) == name) return true;
    at = end == std::string::npos ? names.size() : end + 1;
  }
  return false;
}

// Gives the file open as `to` the extended attributes of the file open as `from`, and no others
// (a folder's default access list included): false when one cannot be read, set or removed.
bool copy_attributes(int from, int to) {
  const std::optional<std::string> wanted = attribute_names(from);
  const std::optional<std::string> present = attribute_names(to);
  if (!wanted || !present) return false;
  for (std::size_t at = 0; at < present->size();) {
    const std::string name = present->c_str() + at;
    at += name.size() + 1;
    if (!lists_name(*wanted, name) && fremovexattr(to, name.c_str()) != 0) return false;
  }
  for (std::size_t at = 0; at < wanted->size();) {
    const std::string name = wanted->c_str() + at;
    at += name.size() + 1;
    const std::optional<std::string> value = attribute_value(from, name.c_str());
    if (!value || fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

// The file a print has made and is writing now, for a way out in the middle of the job (a signal,
// exit()).
struct FileInProgress {
  volatile sig_atomic_t active = 0;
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
  discard_file(file.path, file.device, file.inode);
}

int open_unnamed_private_file() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* temporary = std::getenv("TMPDIR");
  for (const char* folder : {runtime, temporary && *temporary ? temporary : "/tmp"}) {
    if (!folder || *folder != '/') continue;
    int fd = ::open(folder, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a file of a name of its own, removed at once, with
    // signals held back so that none can leave it behind.
    std::string name = std::string(folder) + "/rize-XXXXXX";
    fd = with_signals_held([&] {
      const int made = mkostemp(name.data(), O_CLOEXEC);
      if (made >= 0) unlink(name.c_str());
      return made;
    });
    if (fd >= 0) return fd;
  }
  return -1;
}

Destination port_of_mode(int mode, const PortDestinations& chosen) {
  const bool second = mode & kSecondPortBit;
  const std::size_t index = (mode & kSerialPortBit ? 2 : 0) + (second ? 1 : 0);
  if (chosen[index]) return *chosen[index];
  if (mode & kSerialPortBit) return {Destination::Kind::serial_port, second ? "/dev/ttyS1" : "/dev/ttyS0"};
  return {Destination::Kind::parallel_port,
          second ? first_existing("/dev/lp1", "/dev/usb/lp1") : first_existing("/dev/lp0", "/dev/usb/lp0")};
}

Output::Output(std::function<bool()> should_abort, std::function<bool(const struct stat&)> never_written)
    : should_abort_(std::move(should_abort)), never_written_(std::move(never_written)) {}

Output::~Output() {
  if (target_fd_ >= 0) close(target_fd_);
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
  const bool exists = kind_ != Destination::Kind::descriptor && stat(path_.c_str(), &named) == 0;
  if (exists && refused_as_never_written(named)) return BGIPRT_OPEN_ERROR;
  const bool port = kind_ == Destination::Kind::parallel_port || kind_ == Destination::Kind::serial_port;
  // A port set to a regular file gets the whole page or none, as a binary file does.
  if (port && exists && S_ISREG(named.st_mode)) kind_ = Destination::Kind::file;
  if (kind_ == Destination::Kind::descriptor) {
    // A copy of the caller's descriptor, which stays the caller's to close.
    fd_ = destination.descriptor >= 0 ? fcntl(destination.descriptor, F_DUPFD_CLOEXEC, 0) : -1;
  } else if (kind_ == Destination::Kind::file) {
    open_file();
  } else if (exists && S_ISFIFO(named.st_mode)) {
    open_pipe_or_device();
  } else {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (awaiting_reader_) return BGIPRT_OK;
  if (fd_ < 0 || refused_as_never_written(fd_)) return BGIPRT_OPEN_ERROR;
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

// The destination is a file no print may write: then nothing is written, and the explanation says
// why.
bool Output::refused_as_never_written(const struct stat& file) {
  if (!never_written_ || !never_written_(file)) return false;
  explanation_ = "\"" + path_ + "\" is the test-results file being graphed; nothing is printed over it.";
  return true;
}

// The same for the file opened for the job, which may differ from the name looked at (a link
// changed meanwhile).
bool Output::refused_as_never_written(int fd) {
  struct stat opened {};
  return fstat(fd, &opened) == 0 && refused_as_never_written(opened);
}

void Output::open_file() {
  // Made new if it can be, so that the job knows the file is its own to remove. Signals wait
  // until the exit clean-up knows of the new file, so that none leaves it behind.
  const int create_errno = with_signals_held([this] {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    const int error = errno;
    if (fd_ >= 0) note_regular_file();
    return error;
  });
  if (fd_ >= 0 || create_errno != EEXIST) return;
  struct stat existing {};
  if (stat(path_.c_str(), &existing) != 0) return;
  if (S_ISREG(existing.st_mode)) {
    open_existing(existing);
  } else {
    open_pipe_or_device();
  }
}

// An existing regular file is opened for writing now, so that a file the job could not write is
// refused before the page is made, and is written only when the page is whole.
void Output::open_existing(const struct stat& existing) {
  char* target = realpath(path_.c_str(), nullptr);
  if (!target) return;
  target_path_ = target;
  std::free(target);
  target_fd_ = ::open(target_path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  struct stat opened {};
  const bool same_file = target_fd_ >= 0 && fstat(target_fd_, &opened) == 0 && S_ISREG(opened.st_mode) &&
                         opened.st_dev == existing.st_dev && opened.st_ino == existing.st_ino;
  if (same_file && !refused_as_never_written(target_fd_)) {
    target_device_ = opened.st_dev;
    target_inode_ = opened.st_ino;
    if (open_page_beside_target()) return;
    fd_ = open_unnamed_private_file();
    if (fd_ >= 0) return;
  }
  if (target_fd_ >= 0) close(target_fd_);
  target_fd_ = -1;
}

// The page is made beside the file it replaces (beside a symbolic link's target, so that the link
// stays a link), never through a link of the new name.
bool Output::open_page_beside_target() {
  std::string name = target_path_ + ".rize-XXXXXX";
  return with_signals_held([&] {
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    path_ = name;
    note_regular_file();
    return true;
  });
}

// A named pipe or a device is opened once, for the whole page, without waiting: a pipe without a
// reader is waited for by wait_until_ready, as a printer off line is.
bool Output::open_pipe_or_device() {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    struct stat named {};
    awaiting_reader_ = errno == ENXIO && stat(path_.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
    return false;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return true;
}

std::string Output::explanation() const { return queue_ ? queue_->explanation() : explanation_; }

bool Output::target_still_named() const {
  return path_names_file(target_path_.c_str(), target_device_, target_inode_);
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
  if (awaiting_reader_) {
    // A reader that is on its way (a program started just before) is given a moment.
    constexpr auto kReaderGrace = std::chrono::seconds(1);
    constexpr auto kReaderPoll = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + kReaderGrace;
    const int status = ::wait_until_ready(
        [&] {
          for (;;) {
            if (open_pipe_or_device()) return static_cast<int>(BGIPRT_OK);
            if (!awaiting_reader_) return static_cast<int>(BGIPRT_OPEN_ERROR);
            if (std::chrono::steady_clock::now() >= deadline) return static_cast<int>(BGIPRT_OFFLINE);
            std::this_thread::sleep_for(kReaderPoll);
          }
        },
        reporter);
    awaiting_reader_ = false;
    if (status == BGIPRT_OK && refused_as_never_written(fd_)) return BGIPRT_OPEN_ERROR;
    return status;
  }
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

void Output::discard_partial_file() { discard_file(path_.c_str(), device_, inode_); }

// Whether the page's file, named beside the existing file, can be renamed over it and keep
// everything of it but its bytes: its owner, group, mode and extended attributes are given to the
// page, and the existing file has no other name that would keep the old page.
bool Output::page_can_take_target_place() const {
  struct stat target {}, page {};
  if (fstat(target_fd_, &target) != 0 || target.st_nlink != 1 || fstat(fd_, &page) != 0) return false;
  if ((page.st_uid != target.st_uid || page.st_gid != target.st_gid) && fchown(fd_, target.st_uid, target.st_gid) != 0) {
    return false;
  }
  if (fchmod(fd_, target.st_mode & 07777) != 0 || !copy_attributes(target_fd_, fd_)) return false;
  // The attributes can change the mode (an access list holds the group's bits): the result counts.
  return fstat(fd_, &page) == 0 && page.st_uid == target.st_uid && page.st_gid == target.st_gid &&
         (page.st_mode & 07777) == (target.st_mode & 07777);
}

// Writes the whole page into the existing file, its space reserved first so that a disk that
// cannot hold it leaves the file as it was; signals wait until it is done.
int Output::copy_page_into_target() {
  struct stat page {};
  if (fstat(fd_, &page) != 0) return BGIPRT_WRITE_ERROR;
  const off_t size = page.st_size;
  return with_signals_held([&] {
    if (size > 0 && fallocate(target_fd_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && (errno == ENOSPC || errno == EDQUOT)) {
      return static_cast<int>(BGIPRT_WRITE_ERROR);
    }
    std::vector<unsigned char> block(kBlockBytes);
    for (off_t at = 0; at < size;) {
      const ssize_t got = pread(fd_, block.data(), block.size(), at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return static_cast<int>(BGIPRT_WRITE_ERROR);
      for (ssize_t put = 0; put < got;) {
        const ssize_t n = pwrite(target_fd_, block.data() + put, static_cast<std::size_t>(got - put), at + put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return static_cast<int>(BGIPRT_WRITE_ERROR);
        put += n;
      }
      at += got;
    }
    if (ftruncate(target_fd_, size) != 0 || fsync(target_fd_) != 0) return static_cast<int>(BGIPRT_WRITE_ERROR);
    return static_cast<int>(BGIPRT_OK);
  });
}

// The whole page on the disk first, then in the existing file's place: by a rename in one step
// where that keeps all of the existing file, else written into it.
int Output::put_page_in_place() {
  if (fsync(fd_) != 0 || !target_still_named()) return BGIPRT_WRITE_ERROR;
  const bool named_page = regular_file_;
  if (named_page && page_can_take_target_place()) {
    return rename(path_.c_str(), target_path_.c_str()) == 0 ? BGIPRT_OK : BGIPRT_WRITE_ERROR;
  }
  const int status = copy_page_into_target();
  // The page's own file has done its work.
  if (named_page) discard_partial_file();
  return status;
}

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
    if (status_ == 0 && target_fd_ >= 0) status_ = put_page_in_place();
    if (status_ != 0 && regular_file_) discard_partial_file();
    if (regular_file_) file_in_progress.active = 0;
    // A page put in place was on the disk before: its own file's close changes nothing of it.
    if (::close(fd_) != 0 && status_ == 0 && target_fd_ < 0) {
      status_ = to_a_file() ? BGIPRT_WRITE_ERROR : BGIPRT_IO_ERROR;
      // The last blocks failed on the way out: a file the job made goes.
      if (regular_file_) discard_partial_file();
    }
    fd_ = -1;
  }
  if (target_fd_ >= 0) {
    close(target_fd_);
    target_fd_ = -1;
  }
  return status_;
}
