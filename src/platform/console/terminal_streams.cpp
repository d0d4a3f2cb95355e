#include "terminal_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cp437.h"

namespace console {
namespace {

constexpr unsigned char kC1Lead = 0xC2;

// One filtered standard stream: the descriptor it writes to and a C1 lead byte held back between
// writes.
struct TerminalStream {
  int fd;
  std::string held;
};

ssize_t write_filtered(void* cookie, const char* data, size_t size) {
  TerminalStream& stream = *static_cast<TerminalStream*>(cookie);
  const std::string bytes = terminal_safe_text(std::string_view(data, size), stream.held);
  std::string_view left = bytes;
  while (!left.empty()) {
    ssize_t written = write(stream.fd, left.data(), left.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    left.remove_prefix(static_cast<std::size_t>(written));
  }
  return static_cast<ssize_t>(size);
}

// The stream kept for the whole run (the exit's flush and checks still use it), line-buffered like
// standard output on a terminal or unbuffered like standard error.
std::FILE* filtered_stream(TerminalStream& stream, int buffering) {
  cookie_io_functions_t functions{};
  functions.write = write_filtered;
  std::FILE* file = fopencookie(&stream, "w", functions);
  if (file) setvbuf(file, nullptr, buffering, BUFSIZ);
  return file;
}

}  // namespace

std::string terminal_safe_text(std::string_view bytes, std::string& held) {
  std::string text;
  text.reserve(bytes.size() + held.size());
  bool after_lead = !held.empty();
  for (unsigned char c : bytes) {
    if (after_lead) {
      after_lead = false;
      if (c >= 0x80 && c <= 0x9F) {
        append_as_shown(text, kC1Lead);
        append_as_shown(text, c);
        continue;
      }
      text += static_cast<char>(kC1Lead);
    }
    if (c == kC1Lead) {
      after_lead = true;
    } else if (c >= 128) {
      text += static_cast<char>(c);
    } else {
      append_as_shown(text, c);
    }
  }
  held = after_lead ? std::string(1, static_cast<char>(kC1Lead)) : std::string();
  return text;
}

void filter_terminal_streams() {
  static TerminalStream output{STDOUT_FILENO, {}};
  static TerminalStream error{STDERR_FILENO, {}};
  if (isatty(STDOUT_FILENO)) {
    if (std::FILE* file = filtered_stream(output, _IOLBF)) stdout = file;
  }
  if (isatty(STDERR_FILENO)) {
    if (std::FILE* file = filtered_stream(error, _IONBF)) stderr = file;
  }
}

}  // namespace console
