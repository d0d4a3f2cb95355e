// Times printing the sample file's graph, from opening the printer device to the last byte
// written: on a 300 dpi letter page as PostScript (7560 x 5760 decipoints) and as a 3300 x 2550
// two-colour PCX picture (goal: 100 ms each), and on the largest raster pages of the printer
// languages, the 360 x 360 dpi wide-carriage Epson 24-pin page and the 300 dpi LaserJet A4 page
// (goal: 150 ms each). Each print runs in a process of its own whose peak memory is measured.
//
// Prints the best of 5 runs of each and exits with status 1 when one misses its time goal or its
// peak memory reaches 16 MB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "bgiprt.h"
#include "console.h"
#include "graph.h"
#include "graphics.h"
#include "install_printer.h"
#include "kit_settings.h"
#include "printer_params.h"
#include "program.h"
#include "quiet_console.h"
#include "results_file.h"

namespace {

constexpr int kRuns = 5;
constexpr long kGoalKb = 16 * 1024;

struct Page {
  const char* name;
  const char* driver;
  int mode;
  bool pcx;
  double goal_ms;
};

// Reads the sample, then prints it once; gives the print's time in milliseconds.
double print_once(const Page& page) {
  QuietConsoleIo io('n');
  console::Console screen(io);
  console::use_console(&screen);
  TestResults results;
  test_results = &results;
  results.read_test_results(std::string(RIZE_SOURCE_DIR "/samples/cells.vts"));
  results.process_readings();

  KitSettings kit_settings;
  use_printer_kit(kit_settings);
  program_directory = RIZE_DRIVER_DIR "/";
  printer_driver_number = static_cast<std::int16_t>(installuserdriver(page.driver, nullptr));
  printer_params = {};
  printer_params.printer_mode = static_cast<std::int16_t>(page.mode);
  printer_params.file_output = page.pcx ? 0 : 1;
  std::snprintf(printer_params.file_name, sizeof printer_params.file_name, "%s", "/dev/null");
  if (page.pcx) {
    printer_params.pcx_output = 1;
    printer_params.pcx_width = 3300;
    printer_params.pcx_height = 2550;
    printer_params.pcx_colours = 2;
    std::snprintf(printer_params.pcx_file_name, sizeof printer_params.pcx_file_name, "%s", "/dev/null");
  }
  const auto start = std::chrono::steady_clock::now();
  Graph* graph = new Graph(GraphDevice::printer, 1);
  graph->draw();
  delete graph;
  const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  stop_using_printer_kit();
  return milliseconds;
}

// Runs one print in a child process: its time and its peak resident memory in KB, or nothing when
// the child could not print.
std::optional<std::pair<double, long>> in_child(const Page& page) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    std::perror("bench_print_page: pipe");
    return std::nullopt;
  }
  std::fflush(stdout);  // or the child would write the figures printed so far once more
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    // The print report goes to standard output, which holds the figures.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
      std::perror("bench_print_page: /dev/null");
      _exit(1);
    }
    double ms = print_once(page);
    if (write(pipe_ends[1], &ms, sizeof ms) != sizeof ms) _exit(1);
    _exit(0);
  }
  close(pipe_ends[1]);
  if (child < 0) {
    std::perror("bench_print_page: fork");
    close(pipe_ends[0]);
    return std::nullopt;
  }
  double ms = 0;
  const bool timed = read(pipe_ends[0], &ms, sizeof ms) == sizeof ms;
  close(pipe_ends[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !timed) {
    return std::nullopt;
  }
  return std::pair{ms, usage.ru_maxrss};
}

}  // namespace

int main() {
  const Page pages[] = {
      {"PostScript, letter", "PSBGI", 16, false, 100},
      {"PCX 3300 x 2550 x 2", "BITMAP", 0, true, 100},
      {"Epson 24-pin 360x360 wide", "EP24PIN", 5, false, 150},
      {"LaserJet A4 300 dpi", "HPLJA4", 19, false, 150},
  };
  bool met = true;
  for (const Page& page : pages) {
    double best = 1e9;
    long peak_kb = 0;
    bool printed = true;
    for (int run = 0; run < kRuns && printed; ++run) {
      const auto figures = in_child(page);
      printed = figures.has_value();
      if (printed) {
        best = std::min(best, figures->first);
        peak_kb = std::max(peak_kb, figures->second);
      }
    }
    if (!printed) {
      std::printf("%-26s failed to print\n", page.name);
      met = false;
      continue;
    }
    std::printf("%-26s %7.1f ms  peak memory %5.1f MB  (goals: under %.0f ms, under %ld MB)\n", page.name, best,
                peak_kb / 1024.0, page.goal_ms, kGoalKb / 1024);
    met = met && best < page.goal_ms && peak_kb < kGoalKb;
  }
  return met ? 0 : 1;
}
