#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace rize_test {

namespace {

constexpr int kReadyFd = 3;  // where the server writes its display number once it is ready
constexpr int kStartMs = 10000;

}  // namespace

Xvfb::Xvfb(WhenLastClientLeaves last_client) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(kReadyFd), "-screen", "0",
                                        "1600x1200x24", "-nolisten", "tcp"};
  if (last_client == WhenLastClientLeaves::goes_on) arguments.push_back("-noreset");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ready[1]);
  if (failed != 0) {
    close(ready[0]);
    return;
  }
  std::string number;
  struct pollfd wait_for {ready[0], POLLIN, 0};
  while (poll(&wait_for, 1, kStartMs) == 1) {
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  pid_ = pid;
  name_ = ":" + number;
}

void Xvfb::stop_answering() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  kill(pid_, SIGCONT);
  waitpid(pid_, nullptr, 0);
}

}  // namespace rize_test
