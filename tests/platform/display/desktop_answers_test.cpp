// The check that a desktop answers before SDL is given it: names that reach no server.
#include "desktop_answers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using std::chrono::milliseconds;

// Generous: a server that answers does so at once, and one that does not costs the whole wait.
constexpr milliseconds kDeadline{2000};

TEST(DesktopAnswersTest, NamesOfNoReachableServerDoNotAnswer) {
  for (const std::string name : {"", ":", "host", ":x", ":0.", ":0.x", "host::0", "decnet/:0", "/nonexistent/socket:0",
                                 ":99999999999"}) {
    EXPECT_FALSE(x_display_answers(name, kDeadline)) << name;
  }
  EXPECT_FALSE(wayland_display_answers("/nonexistent/wayland-0", kDeadline));
}

}  // namespace
