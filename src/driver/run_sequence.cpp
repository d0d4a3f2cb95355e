#include <optional>
#include <string>

#include <new>

#include "bgiprt.h"
#include "console.h"
#include "console_helpers.h"
#include "graph.h"
#include "program.h"
#include "runtime.h"
#include "test_results.h"

void run_sequence(int argument_count, char** arguments) {
  program_directory = directory_of(running_program_path(arguments[0]));
  std::optional<std::string> file_name = scan_arguments(argument_count, arguments);
  show_banner();

  test_results = new TestResults;
  test_results->read_test_results(file_name);
  test_results->process_readings();
  test_results->enter_title();

  Graph* graph = new (std::nothrow) Graph(GraphDevice::screen, register_screen_drivers);
  RIZE_ASSERT(graph, "RIZE", 213);
  if (graph->graphics_active) {
    bgiprt_release_screen();
    graph->draw();
  }
  // No printer: keys typed while the graph was drawn are dropped, and the next one ends the view.
  console::Console& screen = console::console();
  while (screen.key_waiting()) screen.read_key();
  screen.read_key();
  delete graph;

  delete test_results;
  test_results = nullptr;
  register_screen_drivers = false;
}
