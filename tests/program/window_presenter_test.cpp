// The desktop window under an X server of the test's own (Xvfb): what the window shows, read back
// with ImageMagick's `import`, and the keys xdotool types into it.
#include "window_presenter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "environment_change.h"
#include "output_capture.h"
#include "ppm_picture.h"
#include "program_runner.h"
#include "xvfb.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace console {
// Shows a key in failure messages as {character, scan code}.
void PrintTo(const Key& key, std::ostream* out) {
  *out << "{" << static_cast<int>(key.character) << "," << static_cast<int>(key.scan) << "}";
}
}  // namespace console

namespace {

using console::Key;
using std::chrono::milliseconds;

constexpr char kXdotool[] = "/usr/bin/xdotool";
// How long a test waits for something the window system does (a key, a picture) before it fails:
// far beyond what a loaded machine takes, and well within the test's time limit.
constexpr milliseconds kEventDeadline{30000};

// xdotool reads the text it types in the locale of its environment; it runs in a UTF-8 one
// whatever the test's own, so that it types letters beyond ASCII.
rize_test::ProgramResult run(const std::string& program, std::vector<std::string> arguments) {
  rize_test::RunOptions options;
  options.arguments = std::move(arguments);
  options.environment = {"LC_ALL=C.UTF-8"};
  return rize_test::run_program(program, options);
}


// A frame with every colour: 16 bars side by side, crossed by lines one pixel wide in each
// colour and by a slanted line, with single pixels in the corners.
Raster colour_test_frame() {
  Raster frame(640, 480);
  for (int colour = 0; colour < 16; ++colour) frame.draw(Bar{colour * 40, 0, colour * 40 + 39, 479, colour});
  for (int colour = 0; colour < 16; ++colour) {
    frame.draw(Segment{0, 300 + colour * 3, 639, 300 + colour * 3, 0xFFFF, 1, 15 - colour});
  }
  frame.draw(Segment{0, 0, 639, 479, 0xFFFF, 1, 14});
  frame.plot(0, 0, 15);
  frame.plot(639, 0, 12);
  frame.plot(0, 479, 10);
  frame.plot(639, 479, 9);
  return frame;
}

// The colour test frame with a prompt box drawn over it.
Raster frame_with_prompt_box() {
  Raster frame = colour_test_frame();
  frame.draw(Bar{200, 200, 440, 260, 15});
  frame.draw(Bar{202, 202, 438, 258, 1});
  frame.draw(BitmapText{240, 226, 1, "Press 'P' to print", 14});
  return frame;
}

// Where `shot` differs from `frame` scaled up `factor` times in the EGA colours: the first
// wrong pixel and the number of wrong ones; empty when they are equal.
std::string difference(const Picture& shot, const Raster& frame, int factor) {
  if (shot.width != frame.width() * factor || shot.height != frame.rows() * factor) {
    return "size " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
  }
  long wrong = 0;
  std::string first;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t rgb = kEgaPalette[frame.at(x / factor, y / factor)];
      const std::uint8_t* seen = shot.at(x, y);
      const std::uint32_t seen_rgb = (seen[0] << 16) | (seen[1] << 8) | seen[2];
      if (seen_rgb == rgb) continue;
      if (wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "at %d,%d %06X instead of %06X", x, y, seen_rgb, rgb);
        first = text;
      }
    }
  }
  return wrong == 0 ? std::string() : first + " (" + std::to_string(wrong) + " pixels wrong)";
}

// Asks `window` to close as a window manager does when its close button is pressed: the
// WM_DELETE_WINDOW message of the WM_PROTOCOLS. libX11 is loaded at run time, as SDL loads it.
bool request_close(const std::string& display_name, Window window) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (x11 == nullptr) return false;
  const auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  const auto intern_atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
  const auto send_event = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
  const auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(x11, "XSync"));
  const auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
  bool sent = false;
  Display* display = open_display != nullptr ? open_display(display_name.c_str()) : nullptr;
  if (display != nullptr && intern_atom != nullptr && send_event != nullptr && sync != nullptr) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = intern_atom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(intern_atom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    sent = send_event(display, window, False, NoEventMask, &event) != 0;
    sync(display, False);
  }
  if (display != nullptr && close_display != nullptr) close_display(display);
  dlclose(x11);
  return sent;
}

class WindowPresenterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb().running()) << "Xvfb did not start";
    environment_.set("DISPLAY", xvfb().name().c_str()).set("WAYLAND_DISPLAY", nullptr);
    presenter_ = open_window_presenter();
    ASSERT_NE(presenter_, nullptr);
  }
  void TearDown() override { presenter_.reset(); }

  // One X server for all the tests of a process: the window library stays connected to the first
  // server it met for the rest of the process, as it does in the program.
  static const rize_test::Xvfb& xvfb() {
    static const rize_test::Xvfb server;
    return server;
  }

  // The id of the window titled RIZE; 0 when there is none.
  static Window window_id(bool wait) {
    std::vector<std::string> arguments = {"search"};
    if (wait) arguments.push_back("--sync");
    arguments.insert(arguments.end(), {"--name", "^RIZE$"});
    const rize_test::ProgramResult found = run(kXdotool, arguments);
    return found.exit_status == 0 ? std::strtoul(found.standard_output.c_str(), nullptr, 10) : 0;
  }

  std::string screenshot_difference(const Raster& frame) const {
    const Window window = window_id(true);
    if (window == 0) return "no window";
    const std::optional<Picture> shot =
        picture_from_command("import -display " + xvfb().name() + " -window " + std::to_string(window) + " -depth 8 ppm:-");
    if (!shot) return "no screenshot";
    return difference(*shot, frame, 2);
  }

  // The next key the window gives, waiting as long as a busy machine may take to bring it.
  std::optional<Key> next_key() {
    const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const std::optional<Key> key = presenter_->poll_key(100)) return key;
    }
    return std::nullopt;
  }

  rize_test::EnvironmentChange environment_;
  std::unique_ptr<Presenter> presenter_;
};

TEST_F(WindowPresenterTest, ShowsTheFrameScaledTwiceInTheEgaColoursAndItsChanges) {
  rize_test::OutputCapture output;
  if (!presenter_->enter()) {
    const std::string written = output.text();
    FAIL() << "enter() failed, writing: " << written;
  }
  const Raster frame = colour_test_frame();
  presenter_->present(frame, {});
  const std::string first_difference = screenshot_difference(frame);
  const Raster changed = frame_with_prompt_box();
  presenter_->present(changed, {});
  const std::string changed_difference = screenshot_difference(changed);
  const rize_test::ProgramResult geometry = run(kXdotool, {"getwindowgeometry", "--shell", std::to_string(window_id(false))});
  presenter_->leave();
  const std::string written = output.text();

  EXPECT_EQ(written, "");
  EXPECT_EQ(first_difference, "");
  EXPECT_EQ(changed_difference, "");
  EXPECT_NE(geometry.standard_output.find("X=160\nY=120\nWIDTH=1280\nHEIGHT=960\n"), std::string::npos)
      << "centred on the screen: " << geometry.standard_output;
}

TEST_F(WindowPresenterTest, DrawsTheFrameAgainWhenTheWindowIsShownAgain) {
  ASSERT_TRUE(presenter_->enter());
  const Raster frame = frame_with_prompt_box();
  presenter_->present(frame, {});
  const std::string window = std::to_string(window_id(true));
  ASSERT_EQ(run(kXdotool, {"windowunmap", "--sync", window}).exit_status, 0);
  ASSERT_EQ(run(kXdotool, {"windowmap", "--sync", window}).exit_status, 0);
  // The window system keeps nothing of an unmapped window: the picture is back once the
  // presenter has seen the window exposed, which it does while looking for keys.
  std::string difference_now = "not looked";
  const auto deadline = std::chrono::steady_clock::now() + kEventDeadline;
  while (!difference_now.empty() && std::chrono::steady_clock::now() < deadline) {
    EXPECT_EQ(presenter_->poll_key(100), std::nullopt);
    difference_now = screenshot_difference(frame);
  }
  EXPECT_EQ(difference_now, "") << "last seen";
}

TEST_F(WindowPresenterTest, GivesTheKeysTypedIntoTheWindowAsPcKeys) {
  ASSERT_TRUE(presenter_->enter());
  presenter_->present(colour_test_frame(), {});
  ASSERT_NE(window_id(true), 0u);
  EXPECT_TRUE(presenter_->gives_keys());
  EXPECT_EQ(presenter_->poll_key(0), std::nullopt);

  struct Typed {
    std::vector<std::string> xdotool;
    std::vector<Key> keys;
  };
  const Typed typed[] = {
      {{"key", "p"}, {{'p', 0}}},
      {{"key", "shift+p"}, {{'P', 0}}},
      {{"key", "Shift_L", "Control_L"}, {}},
      {{"key", "Return", "KP_Enter", "BackSpace", "Tab", "Escape"}, {{13, 0}, {13, 0}, {8, 0}, {9, 0}, {27, 0}}},
      {{"key", "shift+Tab"}, {{0, 15}}},
      {{"key", "Up", "Down", "Left", "Right", "Home", "End", "Prior", "Next", "Insert", "Delete"},
       {{0, 72}, {0, 80}, {0, 75}, {0, 77}, {0, 71}, {0, 79}, {0, 73}, {0, 81}, {0, 82}, {0, 83}}},
      {{"key", "KP_Up", "KP_Home", "KP_Delete"}, {{0, 72}, {0, 71}, {0, 83}}},
      {{"key", "F1", "F2", "F10", "F11", "F12"}, {{0, 59}, {0, 60}, {0, 68}, {0, 133}, {0, 134}}},
      {{"type", "ab"}, {{'a', 0}, {'b', 0}}},
      // é, ç and Ω are in code page 437 (130, 135, 234); € is not and is dropped. Each is on a
      // key of its own (see below).
      {{"type", "--delay", "100", "\u00e9\u00e7\u20ac\u03a9c"}, {{130, 0}, {135, 0}, {234, 0}, {'c', 0}}},
  };
  ASSERT_TRUE(xvfb().put_on_keys({"eacute", "ccedilla", "EuroSign", "Greek_OMEGA"}));
  std::vector<Key> expected;
  for (const Typed& keys : typed) expected.insert(expected.end(), keys.keys.begin(), keys.keys.end());
  std::vector<int> typist_statuses;
  std::thread typist([&] {
    for (const Typed& keys : typed) typist_statuses.push_back(run(kXdotool, keys.xdotool).exit_status);
  });
  std::vector<Key> received;
  while (received.size() < expected.size()) {
    const std::optional<Key> key = next_key();
    if (!key) break;
    received.push_back(*key);
  }
  typist.join();
  EXPECT_EQ(typist_statuses, std::vector<int>(std::size(typed), 0));
  EXPECT_EQ(received, expected);
  EXPECT_EQ(presenter_->poll_key(200), std::nullopt) << "no key twice";
}

TEST_F(WindowPresenterTest, ClosingTheWindowGivesEscOnceAndTheWindowComesBackOnEnter) {
  ASSERT_TRUE(presenter_->enter());
  presenter_->present(colour_test_frame(), {});
  const Window window = window_id(true);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(request_close(xvfb().name(), window));

  const std::optional<Key> key = next_key();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->character, 27);
  EXPECT_FALSE(presenter_->gives_keys());
  EXPECT_EQ(presenter_->poll_key(100), std::nullopt);
  EXPECT_EQ(window_id(false), 0u) << "the window is gone";

  presenter_->leave();
  ASSERT_TRUE(presenter_->enter());
  const Raster frame = frame_with_prompt_box();
  presenter_->present(frame, {});
  EXPECT_EQ(screenshot_difference(frame), "");
  EXPECT_EQ(presenter_->poll_key(100), std::nullopt) << "the old window's closing does not close the new one";
  EXPECT_TRUE(presenter_->gives_keys());
}

TEST_F(WindowPresenterTest, LeaveRemovesTheWindowAndEnterShowsItAgain) {
  const Raster frame = colour_test_frame();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first window" : "window after leave");
    ASSERT_TRUE(presenter_->enter());
    EXPECT_TRUE(presenter_->gives_keys());
    presenter_->present(frame, {});
    EXPECT_EQ(screenshot_difference(frame), "");
    run(kXdotool, {"key", "x"});
    const std::optional<Key> key = next_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->character, 'x');
    presenter_->leave();
    EXPECT_FALSE(presenter_->gives_keys());
    EXPECT_EQ(window_id(false), 0u) << "no window after leave";
  }
}

}  // namespace
