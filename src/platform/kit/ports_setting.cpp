#include "ports_setting.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "setting_text.h"

namespace {

constexpr char kQueuePrefix[] = "cups:";
// CUPS takes a queue name of up to 127 bytes, none of them a control character, a blank, DEL, or
// one of these.
constexpr char kQueueNameForbidden[] = "/\\'\"#?";
constexpr std::size_t kLongestQueueName = 127;

// The line without its comment: from a "#" at its start or after a blank.
std::string_view without_comment(std::string_view line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    // "LPT1 = /dev/lp0 # desk" is cut after the blank, while the "#" in "/dev/x#1" follows no
    // blank and stays in the path.
    if (line[at] == '#' && (at == 0 || is_blank(line[at - 1]))) return line.substr(0, at);
  }
  return line;
}

std::optional<std::size_t> port_index(std::string_view name) {
  for (std::size_t index = 0; index < kPortNames.size(); ++index) {
    if (same_ignoring_case(name, kPortNames[index])) return index;
  }
  return std::nullopt;
}

bool valid_queue_name(std::string_view name) {
  if (name.empty() || name.size() > kLongestQueueName) return false;
  for (const char c : name) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not count as negative and fail
    // the control character test.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f || std::strchr(kQueueNameForbidden, c)) return false;
  }
  return true;
}

// The destination that `value` names for port `index`, or why it names none.
std::optional<Destination> destination_of(std::string_view value, std::size_t index, std::string& problem) {
  const std::string quoted = "\"" + std::string(value) + "\"";
  if (value.substr(0, std::strlen(kQueuePrefix)) == kQueuePrefix) {
    const std::string_view queue = value.substr(std::strlen(kQueuePrefix));
    if (valid_queue_name(queue)) return Destination{Destination::Kind::print_queue, std::string(queue)};
    problem = quoted + " is not a CUPS queue's name (1 to 127 characters, no blanks and none of / \\ ' \" # ?)";
    return std::nullopt;
  }
  if (!value.empty() && value.front() == '/') {
    // Relies on the order of the ports: 0 and 1 are the LPT ports, 2 and 3 the COM ports. The
    // path's existence is not checked here.
    const bool serial = index >= 2;
    return Destination{serial ? Destination::Kind::serial_port : Destination::Kind::parallel_port, std::string(value)};
  }
  // Worded to follow the port's name, which both callers put before it.
  problem = value.empty() ? std::string("names no printer")
                          : quoted + " is neither a device's full path (/dev/usb/lp0) nor cups:QUEUE";
  return std::nullopt;
}

const char* real_variable(const char* name) { return std::getenv(name); }

// The kind of a file that is not a regular one, for a complaint that names it.
const char* kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// Closes its descriptor when it goes.
struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::optional<std::string> ports_file_text(const std::string& path, std::string& complaint) {
  const auto refused = [&](const std::string& why) {
    complaint = "rize: " + path + " " + why + "; the file is left out";
    return std::nullopt;
  };
  const auto cannot_be_read = [&](int error) -> std::optional<std::string> {
    if (error == ENOENT || error == ENOTDIR) return std::nullopt;
    return refused(std::string("cannot be read (") + std::strerror(error) + ")");
  };
  const auto not_regular = [&](mode_t mode) {
    return refused(std::string("is ") + kind_of_file(mode) + ", not a regular file");
  };
  const auto too_large = [&] {
    return refused("is larger than " + std::to_string(kLargestPortsFile) + " bytes, more than a ports file needs");
  };
  // A FIFO would wait for a writer, opening a device does what it does to the device, and a link
  // to /dev/zero never ends: only a regular file (a link followed) is opened. The open does not
  // wait either, should the path have become a FIFO since, and what it opened is looked at again.
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return cannot_be_read(errno);
  if (!S_ISREG(status.st_mode)) return not_regular(status.st_mode);
  const OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0 || fstat(file.fd, &status) != 0) return cannot_be_read(errno);
  if (!S_ISREG(status.st_mode)) return not_regular(status.st_mode);
  if (status.st_size > static_cast<off_t>(kLargestPortsFile)) return too_large();
  // One byte more than the limit is asked for, to find a file that grew past it while it was read.
  std::string text(kLargestPortsFile + 1, '\0');
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = read(file.fd, text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return cannot_be_read(errno);
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > kLargestPortsFile) return too_large();
  text.resize(length);
  return text;
}

void read_ports_file(std::string_view text, const std::string& file_name, PortsSetting& setting) {
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank and comment lines count too, so that a complaint's number matches the line in an
    // editor.
    ++number;
    const std::string_view line = trimmed(without_comment(raw));
    if (line.empty()) continue;
    const std::string where = "rize: " + file_name + ", line " + std::to_string(number) + ": ";
    // The first "=" divides the line; a device path may hold more of them.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      setting.complaints.push_back(where + "\"" + std::string(line) +
                                   "\" has no \"=\" (a line is PORT = /dev/DEVICE or PORT = cups:QUEUE); the line is left out");
      continue;
    }
    const std::string_view name = trimmed(line.substr(0, equals));
    const std::optional<std::size_t> index = port_index(name);
    if (!index) {
      setting.complaints.push_back(where + "\"" + std::string(name) +
                                   "\" is not a port (the ports are LPT1, LPT2, COM1 and COM2); the line is left out");
      continue;
    }
    std::string problem;
    std::optional<Destination> destination = destination_of(trimmed(line.substr(equals + 1)), *index, problem);
    if (!destination) {
      setting.complaints.push_back(where + kPortNames[*index] + " " + problem + "; the line is left out");
      continue;
    }
    setting.destinations[*index] = std::move(destination);
  }
}

void read_port_variables(const std::function<const char*(const char*)>& variable, PortsSetting& setting) {
  for (std::size_t index = 0; index < kPortNames.size(); ++index) {
    const std::string name = std::string("RIZE_") + kPortNames[index];
    const char* value = variable(name.c_str());
    // An empty variable counts as unset, so it cannot cancel the file's choice; one holding only
    // blanks gets a complaint.
    if (!value || !*value) continue;
    std::string problem;
    std::optional<Destination> destination = destination_of(trimmed(value), index, problem);
    if (!destination) {
      setting.complaints.push_back("rize: " + name + ": " + kPortNames[index] + " " + problem +
                                   "; the variable is left out");
      continue;
    }
    setting.destinations[index] = std::move(destination);
  }
}

std::string ports_file_path(const std::function<const char*(const char*)>& variable) {
  const char* config = variable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
  if (config && config[0] == '/') return std::string(config) + "/rize/ports";
  const char* home = variable("HOME");
  if (!home || !*home) {
    // The entry lives in storage the C library reuses; the path is copied out of it before
    // returning.
    const passwd* user = getpwuid(getuid());
    home = user ? user->pw_dir : nullptr;
  }
  if (!home || !*home) return {};
  return std::string(home) + "/.config/rize/ports";
}

PortsSetting load_ports_setting() {
  PortsSetting setting;
  const std::string path = ports_file_path(real_variable);
  if (!path.empty()) {
    std::string complaint;
    if (std::optional<std::string> text = ports_file_text(path, complaint)) {
      read_ports_file(*text, path, setting);
    } else if (!complaint.empty()) {
      setting.complaints.push_back(std::move(complaint));
    }
  }
  read_port_variables(real_variable, setting);
  return setting;
}
