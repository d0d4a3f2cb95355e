#include "program.h"

#include <unistd.h>

#include <cstring>

#include <vector>

#include "console.h"
#include "console_helpers.h"

std::string program_directory;
bool register_screen_drivers = true;

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string running_program_path(const char* argv0) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return argv0 ? argv0 : "";
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> scan_arguments(int argument_count, const char* const* arguments) {
  std::optional<std::string> file_name;
  for (int i = 1; i < argument_count; ++i) {
    const char* argument = arguments[i];
    // On this system a file name may begin with '/': an absolute path, which has a further '/'
    // ("/home/me/cells"), is a file name; "/x" or "/?" is an option as it was on DOS.
    bool absolute_path = argument[0] == '/' && std::strchr(argument + 1, '/') != nullptr;
    if (argument[0] == '-' || (argument[0] == '/' && !absolute_path)) {
      console::console().write("Sorry no help availible");
    } else {
      file_name = argument;
    }
  }
  return file_name;
}
