#include <optional>
#include <string>

#include "console_helpers.h"
#include "program.h"

void run_sequence(int argument_count, char** arguments) {
  program_directory = directory_of(running_program_path(arguments[0]));
  std::optional<std::string> file_name = scan_arguments(argument_count, arguments);
  show_banner();
  register_screen_drivers = false;
}
