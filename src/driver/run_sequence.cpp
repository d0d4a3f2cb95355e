#include <optional>
#include <string>

#include "console_helpers.h"
#include "program.h"
#include "test_results.h"

void run_sequence(int argument_count, char** arguments) {
  program_directory = directory_of(running_program_path(arguments[0]));
  std::optional<std::string> file_name = scan_arguments(argument_count, arguments);
  show_banner();

  test_results = new TestResults;
  test_results->read_test_results(file_name);
  test_results->process_readings();
  test_results->enter_title();

  delete test_results;
  test_results = nullptr;
  register_screen_drivers = false;
}
