// Times the program's start: the built program (or the one named as the first argument) is run on
// the sample file with no desktop in its environment and a standard-input pipe that ends at once,
// so that it stops at its first prompt. Prints the median wall time, CPU time and peak resident
// memory of 30 runs (from getrusage of the child), and the shared libraries mapped by a run that
// waits at that prompt.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 30;
constexpr char kFirstPrompt[] = "<hit any key to start>";
constexpr int kPromptDeadlineMs = 20000;

struct Run {
  double wall_ms = 0;
  double cpu_ms = 0;
  long peak_kb = 0;
};

// The environment without the variables that name a desktop.
std::vector<char*> environment_without_desktop() {
  std::vector<char*> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0) {
      entries.push_back(*entry);
    }
  }
  entries.push_back(nullptr);
  return entries;
}

// Starts `program` on the sample with `input` as its standard input and `output` as its standard
// output and error; -1 when it cannot be started.
pid_t start(const std::string& program, int input, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  const std::string sample = RIZE_SOURCE_DIR "/samples/cells.vts";
  char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(sample.c_str()), nullptr};
  std::vector<char*> environment = environment_without_desktop();
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

bool run_once(const std::string& program, Run& run) {
  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  const int null_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = start(program, input[0], null_output);
  close(input[0]);
  close(input[1]);
  close(null_output);
  if (pid < 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  run.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  run.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  run.peak_kb = usage.ru_maxrss;
  return true;
}

// The shared libraries in /proc/PID/maps.
std::set<std::string> mapped_libraries(pid_t pid) {
  std::set<std::string> libraries;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t path = line.find('/');
    if (path != std::string::npos && line.find(".so", path) != std::string::npos) libraries.insert(line.substr(path));
  }
  return libraries;
}

// The libraries a run has mapped once it waits at its first prompt; empty when the prompt never came.
std::set<std::string> libraries_at_first_prompt(const std::string& program) {
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return {};
  const pid_t pid = start(program, input[0], output[1]);
  close(input[0]);
  close(output[1]);
  std::set<std::string> libraries;
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPromptDeadlineMs);
  while (pid > 0 && seen.find(kFirstPrompt) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{output[0], POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    char bytes[4096];
    const ssize_t got = read(output[0], bytes, sizeof bytes);
    if (got <= 0) break;
    seen.append(bytes, static_cast<std::size_t>(got));
  }
  if (seen.find(kFirstPrompt) != std::string::npos) libraries = mapped_libraries(pid);
  close(input[1]);
  close(output[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return libraries;
}

template <typename Value>
Value median(std::vector<Run>& runs, Value Run::*field) {
  std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return a.*field < b.*field; });
  return runs[runs.size() / 2].*field;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : RIZE_PROGRAM;
  std::vector<Run> runs(kRuns);
  for (Run& run : runs) {
    if (!run_once(program, run)) {
      std::fprintf(stderr, "%s could not be run\n", program.c_str());
      return 1;
    }
  }
  const std::set<std::string> libraries = libraries_at_first_prompt(program);
  std::printf("%s, median of %d runs to the first prompt on a pipe:\n", program.c_str(), kRuns);
  std::printf("  wall time    %.2f ms\n", median(runs, &Run::wall_ms));
  std::printf("  CPU time     %.2f ms\n", median(runs, &Run::cpu_ms));
  std::printf("  peak memory  %ld KiB\n", median(runs, &Run::peak_kb));
  std::printf("  shared libraries mapped at the prompt: %zu\n", libraries.size());
  return libraries.empty() ? 1 : 0;
}
