// Whether a desktop named by the environment answers at all, asked with a deadline before SDL is:
// a server that takes the connection and then says nothing (a stopped VNC server, a stale ssh
// forward) would keep SDL's display open waiting for ever.
#pragma once

#include <chrono>
#include <string>

// True when the X server that `display` names (":N", ":N.S", "host:N", "unix:N", "tcp/host:N",
// "[v6 address]:N", or a socket path "/path/to/socket:N") answers a connection setup request
// before `deadline` passes; any answer counts, a refusal too.
bool x_display_answers(const std::string& display, std::chrono::milliseconds deadline);

// True when the Wayland compositor at `socket_path` answers a sync request before `deadline`
// passes.
bool wayland_display_answers(const std::string& socket_path, std::chrono::milliseconds deadline);
