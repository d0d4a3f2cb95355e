// Times the reader's two passes over a long test (10 million data lines, two channels, with a
// charge phase, about 200 MB) against `wc -l` on the same cached file, and measures the passes'
// peak memory.
//
//   bench_read_passes [FOLDER [LINES]]   the file is made in FOLDER (default: the temp folder)
//                                        once, with LINES data lines (default 10 million)
//
// Prints the figures and exits with status 1 when the passes take more than 8 times as long as
// `wc -l`, or their peak memory passes 8 MB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console.h"
#include "quiet_console.h"
#include "test_results.h"

extern char** environ;

namespace {

constexpr int kRuns = 5;

void make_file(const std::string& path, long data_lines) {
  const long charge_starts_at = data_lines / 10 * 6;
  if (std::filesystem::exists(path)) return;
  std::ofstream out(path, std::ios::binary);
  out << "Voltaris battery analyzer - test results\r\nbenchmark\r\nidentification: 02105\r\n"
         "channel 0 1\r\nchannel 1 1\r\n\r\n*battery_test 1 0\r\n*discharge 1 0 0\r\n*discharge 1 1 0\r\n";
  char line[64];
  for (long i = 0; i < data_lines; ++i) {
    if (i == charge_starts_at) out << "*charge 1 0 0\r\n*charge 1 1 0\r\n";
    int n = std::snprintf(line, sizeof line, "%ld %.2f %.2f\r\n", i * 6, 1.0 + (i % 50) / 100.0,
                          1.1 + (i % 37) / 100.0);
    out.write(line, n);
  }
  out << "*battery_test 0 0\r\nbenchmark trailer\r\n";
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `body` in a child process; gives its time and its peak resident memory in KB.
template <typename Body>
std::pair<double, long> in_child(Body body) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  return {seconds_since(start), usage.ru_maxrss};
}

void run_passes(const std::string& path) {
  QuietConsoleIo io('y');
  console::Console screen(io);
  console::use_console(&screen);
  TestResults results;
  results.read_test_results(path);
  results.process_readings();
  if (results.num_data_records != 500) std::fprintf(stderr, "unexpected: %d readings\n", results.num_data_records);
}

void run_wc(const std::string& path) {
  const char* arguments[] = {"wc", "-l", path.c_str(), nullptr};
  pid_t wc = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnp(&wc, "wc", &actions, nullptr, const_cast<char**>(arguments), environ);
  int status = 0;
  waitpid(wc, &status, 0);
}

}  // namespace

int main(int argument_count, char** arguments) {
  std::string folder = argument_count > 1 ? arguments[1] : std::filesystem::temp_directory_path().string();
  long data_lines = argument_count > 2 ? std::atol(arguments[2]) : 10'000'000;
  std::string path = folder + "/rize-bench-" + std::to_string(data_lines) + ".vts";
  make_file(path, data_lines);
  run_wc(path);  // brings the file into the page cache
  double wc_best = 1e9, passes_best = 1e9;
  long peak_kb = 0;
  for (int run = 0; run < kRuns; ++run) {
    wc_best = std::min(wc_best, in_child([&] { run_wc(path); }).first);
    auto [seconds, kb] = in_child([&] { run_passes(path); });
    passes_best = std::min(passes_best, seconds);
    peak_kb = std::max(peak_kb, kb);
  }
  double ratio = passes_best / wc_best;
  std::printf("file: %s (%.0f MB)\n", path.c_str(), std::filesystem::file_size(path) / 1e6);
  std::printf("wc -l:        %.3f s\n", wc_best);
  std::printf("both passes:  %.3f s  (%.1f times wc -l; bar 8, aim 3)\n", passes_best, ratio);
  std::printf("peak memory:  %.1f MB (bar 8 MB)\n", peak_kb / 1024.0);
  return ratio <= 8.0 && peak_kb <= 8 * 1024 ? 0 : 1;
}
