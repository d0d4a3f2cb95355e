/*
 * Runs an X server as a child process and edits its keyboard map. The constructor spawns it and
 * reads its display number from a pipe; pid_ and name_ are set only once a number has arrived, so
 * after a failed start pid_ stays -1 and the other operations leave the process alone. put_on_keys
 * must come before stop_answering, since it connects as a client and would wait for replies a
 * stopped server never sends.
 */
#include "xvfb.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace rize_test {

namespace {

constexpr int kReadyFd = 3;  // where the server writes its display number once it is ready
constexpr int kStartMs = 10000;

}  // namespace

Xvfb::Xvfb(WhenLastClientLeaves last_client) {
  int ready[2];
  // Close-on-exec keeps both pipe ends out of the server, which gets only the copy made as
  // kReadyFd.
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  std::vector<std::string> arguments = {"Xvfb", "-displayfd", std::to_string(kReadyFd), "-screen", "0",
                                        "1600x1200x24", "-nolisten", "tcp"};
  if (last_client == WhenLastClientLeaves::goes_on) arguments.push_back("-noreset");
  std::vector<char*> argv;
  // argv points into the strings of arguments, so that vector must not grow from here on.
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
  // With the parent's write end closed, a server that dies early gives end of file in the loop
  // below instead of a full wait.
  close(ready[1]);
  if (failed != 0) {
    close(ready[0]);
    return;
  }
  std::string number;
  struct pollfd wait_for {ready[0], POLLIN, 0};
  // The time limit applies to each byte, not to the whole number. Display 12 arrives as '1', '2'
  // and a newline, which ends the loop.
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

// libX11 is loaded at run time, as the window library loads it, so that the tests need no X
// development library to link with.
bool Xvfb::put_on_keys(const std::vector<std::string>& keysyms) const {
  if (pid_ <= 0) return false;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (x11 == nullptr) return false;
  const auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  const auto string_to_keysym = reinterpret_cast<KeySym (*)(const char*)>(dlsym(x11, "XStringToKeysym"));
  const auto display_keycodes = reinterpret_cast<int (*)(Display*, int*, int*)>(dlsym(x11, "XDisplayKeycodes"));
  const auto get_mapping =
      reinterpret_cast<KeySym* (*)(Display*, KeyCode, int, int*)>(dlsym(x11, "XGetKeyboardMapping"));
  const auto change_mapping =
      reinterpret_cast<int (*)(Display*, int, int, KeySym*, int)>(dlsym(x11, "XChangeKeyboardMapping"));
  const auto free_data = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFree"));
  const auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(x11, "XSync"));
  const auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
  if (open_display == nullptr || string_to_keysym == nullptr || display_keycodes == nullptr ||
      get_mapping == nullptr || change_mapping == nullptr || free_data == nullptr || sync == nullptr ||
      close_display == nullptr) {
    dlclose(x11);
    return false;
  }
  Display* display = open_display(name_.c_str());
  bool put = display != nullptr;
  if (put) {
    int first = 0;
    int last = 0;
    display_keycodes(display, &first, &last);
    int per_keycode = 0;
    KeySym* mapping = get_mapping(display, static_cast<KeyCode>(first), last - first + 1, &per_keycode);
    std::vector<int> spare;
    for (int keycode = last; mapping != nullptr && keycode >= first; --keycode) {
      bool empty = true;
      // The map holds per_keycode keysyms for each keycode, starting at first. With first 8 and 7
      // per keycode, keycode 10 has entries 14 to 20.
      for (int i = 0; i < per_keycode; ++i) empty = empty && mapping[(keycode - first) * per_keycode + i] == NoSymbol;
      if (empty) spare.push_back(keycode);
    }
    if (mapping != nullptr) free_data(mapping);
    put = spare.size() >= keysyms.size();
    // An unknown keysym ends the loop, but those before it stay on their new keys.
    for (std::size_t i = 0; put && i < keysyms.size(); ++i) {
      KeySym both[2] = {string_to_keysym(keysyms[i].c_str()), 0};
      both[1] = both[0];
      put = both[0] != NoSymbol;
      if (put) change_mapping(display, spare[i], 2, both, 1);
    }
    // Waits until the server has handled the changes, so the keys are in place on return.
    sync(display, False);
    close_display(display);
  }
  dlclose(x11);
  return put;
}

void Xvfb::stop_answering() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // A stopped process does not act on SIGTERM until it is continued; without this, waitpid would
  // block after stop_answering.
  kill(pid_, SIGCONT);
  waitpid(pid_, nullptr, 0);
}

}  // namespace rize_test
