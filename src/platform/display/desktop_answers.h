// Whether a desktop named by the environment answers at all, asked with a deadline before SDL is:
// a server that takes the connection and then says nothing (a stopped VNC server, a stale ssh
// forward) would keep SDL's display open waiting for ever.
#pragma once

#include <chrono>
#include <string>
#include <utility>

// The connection on which a desktop answered. It is kept open until the window library has
// connected itself: an X server whose last client goes away resets, and refuses the connections
// that come meanwhile, so closing the question's connection first could cost the window.
class DesktopConnection {
 public:
  DesktopConnection() = default;
  explicit DesktopConnection(int fd) : fd_(fd) {}
  DesktopConnection(DesktopConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DesktopConnection& operator=(DesktopConnection&& other) noexcept;
  ~DesktopConnection();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The connection, when the X server that `display` names (":N", ":N.S", "host:N", "unix:N", "tcp/host:N",
// "[v6 address]:N", or a socket path "/path/to/socket:N") answers a connection setup request
// before `deadline` passes; any answer counts, a refusal too.
DesktopConnection x_display_answers(const std::string& display, std::chrono::milliseconds deadline);

// The connection, when the Wayland compositor at `socket_path` answers a sync request before `deadline`
// passes.
DesktopConnection wayland_display_answers(const std::string& socket_path, std::chrono::milliseconds deadline);
