// Opening the desktop window where no desktop answers.
#include "window_presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "environment_change.h"
#include "output_capture.h"

namespace {

// A display number counts as taken if either its lock file or its socket exists; for 150 these are
// /tmp/.X150-lock and /tmp/.X11-unix/X150.
bool lock_exists(int display) {
  return std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock") ||
         std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display));
}

TEST(WindowPresenterOpenTest, GivesNoPresenterWithoutAReachableDesktop) {
  struct Case {
    const char* what;
    const char* display;
    const char* wayland_display;
    const char* sdl_video_driver;
  };
  // Counts up to the first number with neither file, so with 150 and 151 taken the cases below use
  // ":152".
  int unused_display = 150;
  while (lock_exists(unused_display)) ++unused_display;
  const std::string no_server = ":" + std::to_string(unused_display);
  const Case cases[] = {
      {"neither variable", nullptr, nullptr, nullptr},
      {"both empty", "", "", nullptr},
      {"a relative Wayland socket without XDG_RUNTIME_DIR", nullptr, "wayland-0", nullptr},
      {"an X display without a server", no_server.c_str(), nullptr, nullptr},
      {"no server, and SDL told to draw off-screen", no_server.c_str(), nullptr, "offscreen"},
      {"a Wayland socket that is not there", nullptr, "/nonexistent/wayland-0", nullptr},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.what);
    rize_test::EnvironmentChange environment;
    // XDG_RUNTIME_DIR is null in every case, which leaves the relative name "wayland-0" no
    // directory to be resolved against.
    environment.set("DISPLAY", test_case.display)
        .set("WAYLAND_DISPLAY", test_case.wayland_display)
        .set("XDG_RUNTIME_DIR", nullptr)
        .set("SDL_VIDEODRIVER", test_case.sdl_video_driver);
    rize_test::OutputCapture output;
    // The result and the captured text are both stored before the expectations run, so a failure
    // message from gtest cannot end up in `written`.
    const bool opened = open_window_presenter() != nullptr;
    const std::string written = output.text();
    EXPECT_FALSE(opened);
    EXPECT_EQ(written, "");
  }
}

}  // namespace
