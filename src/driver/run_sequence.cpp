#include <optional>
#include <string>

#include <new>

#include "bgiprt.h"
#include "console.h"
#include "console_helpers.h"
#include "display.h"
#include "graph.h"
#include "install_printer.h"
#include "kit_settings.h"
#include "output.h"
#include "print_queue.h"
#include "print_run.h"
#include "program.h"
#include "run_sequence.h"
#include "runtime.h"
#include "results_file.h"

void run_sequence(int argument_count, char** arguments, const PortDestinations& ports) {
  program_directory = directory_of(running_program_path(arguments[0]));
  std::optional<std::string> file_name = scan_arguments(argument_count, arguments);
  show_banner();

  test_results = new TestResults;
  test_results->read_test_results(file_name);
  test_results->process_readings();
  test_results->enter_title();
  set_screen_provider(&display_screens());
  // The kit's settings, which the printer dialogue fills in, kept for the whole run.
  static KitSettings kit_settings;
  kit_settings.ports = ports;
  kit_settings.job_title = print_job_title(test_results->title, test_results->data_file_name);
  // A port or file set to the file being graphed is never printed over.
  kit_settings.never_written = [](const struct stat& file) {
    return test_results && test_results->fp && test_results->fp->is_file(file);
  };
  use_printer_kit(kit_settings);
  // A signal in the middle of a print or a test load leaves no partial page and no scratch file.
  console::at_program_exit(discard_interrupted_print);
  console::at_program_exit(remove_interrupted_scratch_file);
  // A way out while a CUPS queue holds a job of the print cancels it first, so that nothing prints
  // after the program has gone.
  console::defer_ending_signals(queue_job_in_progress, cancel_queue_job_in_progress);
  const bool printer_ready = install_printer() == 0;

  Graph* graph = new (std::nothrow) Graph(GraphDevice::screen, register_screen_drivers);
  RIZE_ASSERT(graph, "RIZE", 213);
  // While the graph is on the screen, a screen made anew at another size gets it drawn again.
  std::optional<ScreenRepaint> graph_again;
  if (graph->graphics_active) {
    bgiprt_release_screen();
    graph->draw();
    graph_again.emplace([graph] { graph->redraw_on_screen(); });
  }
  auto put_graph_away = [&] {
    graph_again.reset();
    delete graph;
  };
  if (!printer_ready) {
    // Keys typed while the graph was drawn are dropped, and the next one ends the view.
    console::Console& screen = console::console();
    while (screen.key_waiting()) screen.read_key();
    screen.read_key();
    put_graph_away();
  } else if (ask_ready_to_print(graph->graphics_active)) {
    // The screen keeps showing the graph while the printer device is open.
    bgiprt_hold_screen();
    put_graph_away();
    graph = new (std::nothrow) Graph(GraphDevice::printer, 0);
    RIZE_ASSERT(graph, "RIZE", 226);
    graph->draw();
    delete graph;
  } else {
    put_graph_away();
  }

  delete test_results;
  test_results = nullptr;
  register_screen_drivers = false;
}
