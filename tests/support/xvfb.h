// An X server of a test's own (Xvfb), with a 1600 x 1200 screen of 24-bit colour, on a display
// number the server chooses itself, so that tests running at the same time never share one.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rize_test {

class Xvfb {
 public:
  // What the server does when its last client leaves. A desktop always has clients of its own (a
  // window manager, the terminal), so by default it goes on; an X server that resets meanwhile
  // refuses the connections that come during the reset.
  enum class WhenLastClientLeaves { goes_on, resets };

  // Starts the server and waits until it is ready.
  explicit Xvfb(WhenLastClientLeaves last_client = WhenLastClientLeaves::goes_on);
  ~Xvfb();  // ends it, stopped or not
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool running() const { return pid_ > 0; }
  // Stops the server (SIGSTOP): it still takes connections, as the system queues them, but
  // answers nothing, like a stopped VNC server. It is continued when it is ended.
  void stop_answering();
  // Puts each of the keysyms named (as X names them: "eacute", "Greek_OMEGA") on a keycode of its
  // own that had none, the same unshifted and shifted. xdotool types a character that is on no key
  // by putting it on a spare key for that one key press, and a client that looks the key up after
  // the key is given back gets no character; a character on a key of its own always comes.
  // False when a keysym is unknown or there are not enough spare keycodes.
  bool put_on_keys(const std::vector<std::string>& keysyms) const;
  const std::string& name() const { return name_; }  // ":N"
  // `command` with DISPLAY set to this server, for the shell.
  std::string command(const std::string& command) const { return "DISPLAY=" + name_ + " " + command; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace rize_test
