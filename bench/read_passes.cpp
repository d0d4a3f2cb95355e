// Times the reader's two passes over long tests of several shapes (10 million data lines each,
// about 150 to 330 MB: plain decimals, voltages with exponents, a directive every 10 lines)
// against `wc -l` on the same cached file, and measures the passes' peak memory and the whole
// process's.
//
//   bench_read_passes [FOLDER [LINES]]   the files are made in FOLDER (default: the temp folder)
//                                        once, with LINES data lines (default 10 million)
//
// Prints for each shape the median of its runs, and exits with status 1 when the passes on any
// shape take more than 3 times as long as `wc -l`, when their peak memory passes 8 MB, or the
// whole process's 20 MB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console.h"
#include "quiet_console.h"
#include "results_file.h"

extern char** environ;

namespace {

constexpr int kRuns = 7;
constexpr double kRatioBar = 3.0;
constexpr long kPassesMemoryBarKb = 8 * 1024;
constexpr long kProcessMemoryBarKb = 20 * 1024;

struct Shape {
  const char* name;
  bool two_channels;
  bool charge_phase;   // the last 40% of the lines are a charge phase
  std::uint64_t first_time;
  std::uint64_t time_step;
  bool crlf;
  bool exponent_values = false;  // "1.2500E+00", as spreadsheets write them
  int directive_every = 0;       // a cycling test's directive before every this many lines
};

const Shape kShapes[] = {
    {"2ch-charge-1min-crlf", true, true, 0, 60, true},
    {"1ch-1s-8digit-lf", false, false, 10'000'000, 1, false},
    {"1ch-past1e9-crlf", false, false, 1'000'000'000, 6, true},
    {"1ch-past1e9-lf", false, false, 1'000'000'000, 6, false},
    {"2ch-past1e9-crlf", true, false, 1'000'000'000, 6, true},
    {"2ch-past1e9-lf", true, false, 1'000'000'000, 6, false},
    {"2ch-exponent-lf", true, false, 1'000'000'000, 6, false, true},
    {"2ch-cycling-lf", true, false, 1'000'000'000, 6, false, false, 10},
};

// Collects the file's bytes and writes them a megabyte at a time.
class BlockWriter {
 public:
  explicit BlockWriter(const std::string& path) : out_(path, std::ios::binary) { block_.reserve(kBlock + 256); }
  ~BlockWriter() { out_.write(block_.data(), static_cast<std::streamsize>(block_.size())); }
  void add(const char* text, std::size_t length) {
    block_.append(text, length);
    if (block_.size() >= kBlock) {
      out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
      block_.clear();
    }
  }
  void add(const std::string& text) { add(text.data(), text.size()); }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  std::ofstream out_;
  std::string block_;
};

// Writes "d.dd" for `hundredths` (below 1000) at `p`; gives the end.
char* put_value(char* p, int hundredths) {
  *p++ = static_cast<char>('0' + hundredths / 100);
  *p++ = '.';
  *p++ = static_cast<char>('0' + hundredths / 10 % 10);
  *p++ = static_cast<char>('0' + hundredths % 10);
  return p;
}

// Writes "d.dd00E+00" for `hundredths` (100 to 999) at `p`; gives the end.
char* put_exponent_value(char* p, int hundredths) {
  p = put_value(p, hundredths);
  std::memcpy(p, "00E+00", 6);
  return p + 6;
}

void make_file(const std::string& path, const Shape& shape, long data_lines) {
  if (std::filesystem::exists(path)) return;
  const std::string end = shape.crlf ? "\r\n" : "\n";
  const long charge_starts_at = shape.charge_phase ? data_lines / 10 * 6 : -1;
  {
    BlockWriter out(path + ".part");
    for (const char* line : {"Voltaris battery analyzer - test results", "benchmark", "identification: 02105",
                             "channel 0 1", shape.two_channels ? "channel 1 1" : "channel 1 0", "",
                             "*battery_test 1 0", "*discharge 1 0 0"}) {
      out.add(line + end);
    }
    if (shape.two_channels) out.add("*discharge 1 1 0" + end);
    char line[64];
    for (long i = 0; i < data_lines; ++i) {
      if (i == charge_starts_at) {
        out.add("*charge 1 0 0" + end);
        if (shape.two_channels) out.add("*charge 1 1 0" + end);
      }
      if (shape.directive_every > 0 && i % shape.directive_every == 0) {
        out.add((i / shape.directive_every % 2 ? "*discharge 0 1 240" : "*charge 1 0") + end);
      }
      char* (*put)(char*, int) = shape.exponent_values ? put_exponent_value : put_value;
      char* p = std::to_chars(line, line + 24, shape.first_time + static_cast<std::uint64_t>(i) * shape.time_step).ptr;
      *p++ = ' ';
      p = put(p, 100 + static_cast<int>(i % 50));
      if (shape.two_channels) {
        *p++ = ' ';
        p = put(p, 110 + static_cast<int>(i % 37));
      }
      std::memcpy(p, end.data(), end.size());
      out.add(line, static_cast<std::size_t>(p - line) + end.size());
    }
    out.add("*battery_test 0 0" + end + "benchmark trailer" + end);
  }
  std::filesystem::rename(path + ".part", path);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A figure of this process's /proc/self/status, in KB.
long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return 0;
}

struct Run {
  double seconds = 0;
  long process_kb = 0;  // the whole child process's peak resident memory
  long passes_kb = 0;   // what the passes added to it
  bool ok = true;
};

// Runs `body` in a child process, which gives back through a pipe what `body` answers.
template <typename Body>
Run in_child(Body body) {
  int answer[2];
  if (pipe(answer) != 0) std::exit(2);
  std::fflush(stdout);  // the child must not write the table's lines again
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    close(answer[0]);
    long passes_kb = body();
    if (write(answer[1], &passes_kb, sizeof passes_kb) != sizeof passes_kb) _exit(2);
    _exit(0);
  }
  close(answer[1]);
  Run run;
  long passes_kb = -1;
  if (read(answer[0], &passes_kb, sizeof passes_kb) != sizeof passes_kb) run.ok = false;
  close(answer[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  run.seconds = seconds_since(start);
  run.process_kb = usage.ru_maxrss;
  run.passes_kb = passes_kb;
  run.ok = run.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 && passes_kb >= 0;
  return run;
}

long run_passes(const std::string& path) {
  QuietConsoleIo io('y');
  console::Console screen(io);
  console::use_console(&screen);
  auto results = std::make_unique<TestResults>();
  const long before_kb = status_kb("VmRSS:");
  results->read_test_results(path);
  results->process_readings();
  const long peak_kb = status_kb("VmHWM:");
  if (results->num_data_records != NUMBERRECORDS) {
    std::fprintf(stderr, "unexpected: %d readings\n", results->num_data_records);
    return -1;
  }
  return peak_kb - before_kb;
}

long run_wc(const std::string& path) {
  const char* arguments[] = {"wc", "-l", path.c_str(), nullptr};
  pid_t wc = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&wc, "wc", &actions, nullptr, const_cast<char**>(arguments), environ) != 0) return -1;
  int status = 0;
  waitpid(wc, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argument_count, char** arguments) {
  std::string folder = argument_count > 1 ? arguments[1] : std::filesystem::temp_directory_path().string();
  long data_lines = argument_count > 2 ? std::atol(arguments[2]) : 10'000'000;
  bool within_bars = true;
  std::printf("%-22s %7s %9s %9s %7s %12s %12s\n", "shape", "MB", "wc -l s", "passes s", "ratio", "passes MB",
              "process MB");
  for (const Shape& shape : kShapes) {
    std::string path = folder + "/rize-bench-" + shape.name + "-" + std::to_string(data_lines) + ".vts";
    make_file(path, shape, data_lines);
    run_wc(path);  // brings the file into the page cache
    std::vector<double> wc_seconds, passes_seconds;
    long passes_kb = 0, process_kb = 0;
    bool ok = true;
    for (int run = 0; run < kRuns; ++run) {
      Run wc = in_child([&] { return run_wc(path); });
      Run passes = in_child([&] { return run_passes(path); });
      ok = ok && wc.ok && passes.ok;
      wc_seconds.push_back(wc.seconds);
      passes_seconds.push_back(passes.seconds);
      passes_kb = std::max(passes_kb, passes.passes_kb);
      process_kb = std::max(process_kb, passes.process_kb);
    }
    const double ratio = median(passes_seconds) / median(wc_seconds);
    std::printf("%-22s %7.0f %9.3f %9.3f %7.2f %12.1f %12.1f%s\n", shape.name,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6, median(wc_seconds),
                median(passes_seconds), ratio, passes_kb / 1024.0, process_kb / 1024.0, ok ? "" : "  (a run failed)");
    within_bars = within_bars && ok && ratio <= kRatioBar && passes_kb <= kPassesMemoryBarKb &&
                  process_kb <= kProcessMemoryBarKb;
  }
  std::printf("bars: %.0f times wc -l, passes %ld MB, process %ld MB\n", kRatioBar, kPassesMemoryBarKb / 1024,
              kProcessMemoryBarKb / 1024);
  return within_bars ? 0 : 1;
}
