#include "desktop_answers.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kXTcpPort = 6000;
constexpr char kXSocketPrefix[] = "/tmp/.X11-unix/X";

// The X connection setup request of protocol 11.0, most significant byte first, without
// authorization: enough for any server to answer, with a refusal if it wants authorization.
constexpr std::array<unsigned char, 12> kXSetupRequest = {'B', 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0};

class Socket {
 public:
  explicit Socket(int family) : fd_(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  DesktopConnection keep() { return DesktopConnection(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` has one of `events` (or an error) or `deadline` passes; true in the first case.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    struct pollfd wanted {fd, events, 0};
    const int ready = poll(&wanted, 1, remaining_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// The connection, when the server at `address` takes it, reads `request` and answers with at
// least one byte, all before `deadline`.
DesktopConnection server_answers(const sockaddr* address, socklen_t length, std::span<const unsigned char> request,
                    Clock::time_point deadline) {
  Socket socket(address->sa_family);
  if (socket.fd() < 0) return {};
  if (connect(socket.fd(), address, length) != 0) {
    // A unix socket whose server takes no more connections says EAGAIN: it does not answer.
    if (errno != EINPROGRESS && errno != EINTR) return {};
    int error = 0;
    socklen_t error_length = sizeof error;
    if (!wait_for(socket.fd(), POLLOUT, deadline) ||
        getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &error_length) != 0 || error != 0) {
      return {};
    }
  }
  if (send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return {};
  }
  while (wait_for(socket.fd(), POLLIN, deadline)) {
    unsigned char byte = 0;
    const ssize_t got = recv(socket.fd(), &byte, 1, 0);
    if (got > 0) return socket.keep();
    if (got == 0 || errno != EINTR) return {};
  }
  return {};
}

// The unix socket `path`, in the file system or (`abstract`) in the abstract namespace.
DesktopConnection unix_server_answers(const std::string& path, bool abstract, std::span<const unsigned char> request,
                         Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || offset + path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return server_answers(reinterpret_cast<const sockaddr*>(&address), length, request, deadline);
}

DesktopConnection tcp_server_answers(const std::string& host, int port, std::span<const unsigned char> request,
                        Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (getaddrinfo(host.empty() ? "localhost" : host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
    return {};
  }
  DesktopConnection answered;
  for (const addrinfo* address = addresses; address != nullptr && !answered; address = address->ai_next) {
    answered = server_answers(address->ai_addr, address->ai_addrlen, request, deadline);
  }
  freeaddrinfo(addresses);
  return answered;
}

bool is_socket(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// A display number: digits, optionally followed by "." and a screen number.
std::optional<int> display_number(const std::string& text) {
  std::size_t digits = 0;
  long number = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && number < 100000) {
    number = number * 10 + (text[digits++] - '0');
  }
  if (digits == 0 || number >= 100000) return std::nullopt;
  if (digits < text.size()) {
    if (text[digits] != '.' || digits + 1 == text.size()) return std::nullopt;
    for (std::size_t i = digits + 1; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
  }
  return static_cast<int>(number);
}

// A display given as the path of its socket, as XQuartz names it: the whole name, or the name
// without its ".S" screen number.
DesktopConnection socket_path_display_answers(const std::string& display, Clock::time_point deadline) {
  std::string path = display;
  if (!is_socket(path)) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    path.resize(dot);
    if (!is_socket(path)) return {};
  }
  return unix_server_answers(path, false, kXSetupRequest, deadline);
}

}  // namespace

DesktopConnection& DesktopConnection::operator=(DesktopConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DesktopConnection::~DesktopConnection() {
  if (fd_ >= 0) close(fd_);
}

DesktopConnection x_display_answers(const std::string& display, std::chrono::milliseconds deadline_after) {
  const Clock::time_point deadline = Clock::now() + deadline_after;
  if (!display.empty() && display[0] == '/') return socket_path_display_answers(display, deadline);
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return {};
  const std::optional<int> number = display_number(display.substr(colon + 1));
  if (!number) return {};
  std::string host = display.substr(0, colon);
  std::string protocol;
  if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
    protocol = host.substr(0, slash);
    host.erase(0, slash + 1);
  }
  // "host::N" is DECnet, which Linux's X libraries do not speak.
  if (!host.empty() && host.back() == ':') return {};
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const int port = kXTcpPort + *number;
  if (protocol == "tcp" || protocol == "inet" || protocol == "inet6") return tcp_server_answers(host, port, kXSetupRequest, deadline);
  if (!protocol.empty() && protocol != "unix" && protocol != "local") return {};
  if (!host.empty() && host != "unix") {
    if (!protocol.empty()) return {};
    return tcp_server_answers(host, port, kXSetupRequest, deadline);
  }
  const std::string socket_path = kXSocketPrefix + std::to_string(*number);
  if (DesktopConnection abstract = unix_server_answers(socket_path, true, kXSetupRequest, deadline)) return abstract;
  if (DesktopConnection named = unix_server_answers(socket_path, false, kXSetupRequest, deadline)) return named;
  // As the X library does, ":N" without a local socket is tried on this machine's TCP port.
  if (!host.empty() || !protocol.empty()) return {};
  return tcp_server_answers("localhost", port, kXSetupRequest, deadline);
}

DesktopConnection wayland_display_answers(const std::string& socket_path, std::chrono::milliseconds deadline_after) {
  // wl_display (object 1) request 0, sync, of 12 bytes, making the callback object 2; words in
  // this machine's byte order.
  const std::array<std::uint32_t, 3> sync = {1, 12u << 16, 2};
  std::array<unsigned char, sizeof sync> request{};
  std::memcpy(request.data(), sync.data(), sizeof sync);
  return unix_server_answers(socket_path, false, request, Clock::now() + deadline_after);
}
