#include "output.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bgiprt.h"
#include "console.h"

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kPollEveryBytes = 16 * 1024;
constexpr unsigned char kEscape = 27;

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

}  // namespace

Destination port_of_mode(int mode) {
  const bool second = mode & 0x20;
  if (mode & 0x08) return {Destination::Kind::serial_port, second ? "/dev/ttyS1" : "/dev/ttyS0"};
  return {Destination::Kind::parallel_port,
          second ? first_existing("/dev/lp1", "/dev/usb/lp1") : first_existing("/dev/lp0", "/dev/usb/lp0")};
}

Output::~Output() {
  if (fd_ >= 0) close(fd_);
}

int Output::open(const Destination& destination) {
  kind_ = destination.kind;
  const int flags = destination.kind == Destination::Kind::file ? O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC
                                                                 : O_WRONLY | O_NOCTTY | O_CLOEXEC;
  fd_ = ::open(destination.path.c_str(), flags, 0666);
  if (fd_ < 0) return BGIPRT_OPEN_ERROR;
  if (kind_ == Destination::Kind::serial_port) {
    termios settings{};
    if (tcgetattr(fd_, &settings) == 0) {
      cfmakeraw(&settings);
      settings.c_cflag |= CLOCAL;
      tcsetattr(fd_, TCSANOW, &settings);
    }
  }
  buffer_.reserve(kBlockBytes);
  return BGIPRT_OK;
}

int Output::wait_until_ready() {
  if (kind_ != Destination::Kind::parallel_port) return BGIPRT_OK;
  console::Console& screen = console::console();
  for (;;) {
    int lines = 0;
    if (ioctl(fd_, LPGETSTATUS, &lines) != 0) return BGIPRT_OK;  // a port that cannot tell
    const int condition = condition_of(lines);
    if (condition == BGIPRT_OK) return BGIPRT_OK;
    screen.write(std::string("\r") + bgiprt_status_text(condition) + " - put it right and press a key (ESC aborts) ");
    const console::Key key = screen.read_key();
    screen.write("\r");
    screen.clear_to_end_of_line();
    if (key.character == kEscape) return condition;
  }
}

void Output::write(const void* bytes, std::size_t count) {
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
  std::size_t sent = 0;
  while (sent < buffer_.size() && status_ == 0) {
    const ssize_t n = ::write(fd_, buffer_.data() + sent, buffer_.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      status_ = kind_ == Destination::Kind::file ? BGIPRT_WRITE_ERROR : BGIPRT_IO_ERROR;
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

int Output::finish() {
  if (status_ == 0 && !buffer_.empty()) send_buffer();
  if (fd_ >= 0) {
    if (status_ == 0 && kind_ == Destination::Kind::serial_port) tcdrain(fd_);
    if (::close(fd_) != 0 && status_ == 0) {
      status_ = kind_ == Destination::Kind::file ? BGIPRT_WRITE_ERROR : BGIPRT_IO_ERROR;
    }
    fd_ = -1;
  }
  return status_;
}
