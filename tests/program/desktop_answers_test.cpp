// The check that a desktop answers before SDL is given it: the ways DISPLAY names an X server,
// against an X server of the test's own, answering and stopped.
#include "desktop_answers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "xvfb.h"

namespace {

using std::chrono::milliseconds;

// Generous: a server that answers does so at once, and one that does not costs the whole wait.
constexpr milliseconds kDeadline{2000};

TEST(DesktopAnswersTest, AnXServerAnswersUnderEachNameOfItsDisplay) {
  rize_test::Xvfb server;
  ASSERT_TRUE(server.running());
  const std::string number = server.name().substr(1);
  const std::vector<std::string> names = {":" + number,
                                          ":" + number + ".0",
                                          "unix:" + number,
                                          "unix:" + number + ".1",
                                          "unix/:" + number,
                                          "/tmp/.X11-unix/X" + number,
                                          "/tmp/.X11-unix/X" + number + ".0"};
  for (const std::string& name : names) EXPECT_TRUE(x_display_answers(name, kDeadline)) << name;

  server.stop_answering();
  for (const std::string& name : names) EXPECT_FALSE(x_display_answers(name, kDeadline)) << name << ", stopped";
}

// The connection that answered stays open while it is held, so that a server that resets when its
// last client leaves keeps answering the window library's connection that follows.
TEST(DesktopAnswersTest, AHeldAnswerKeepsAResettingServerAnswering) {
  rize_test::Xvfb server(rize_test::Xvfb::WhenLastClientLeaves::resets);
  ASSERT_TRUE(server.running());
  DesktopConnection held = x_display_answers(server.name(), kDeadline);
  ASSERT_TRUE(held);
  for (int i = 0; i < 50; ++i) {
    DesktopConnection next = x_display_answers(server.name(), kDeadline);
    ASSERT_TRUE(next) << "connection " << i << " after the held one was refused";
    held = std::move(next);
  }
}

}  // namespace
