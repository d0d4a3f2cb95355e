/*
 * Checks the console output around a run: the opening banner with its timed dots, the pause, the
 * key prompt and the fatal error exit. A FakeConsole made before each call supplies the keys and
 * records the screen text, along with the time of each write, which is how the pauses are
 * measured. Calls that end the process run inside EXPECT_EXIT, in a child process, so the test
 * program itself carries on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console_helpers.h"
#include "device.h"
#include "fake_console.h"
#include "graphics.h"

namespace {

using rize_test::FakeConsole;
using Clock = std::chrono::steady_clock;

std::string box_line(const std::string& inside) { return "    \u2551" + inside + "\u2551\n"; }

// The text between the side bars must be as wide as the 51-character rule: the title row, for
// example, is 15 blanks, 19 letters and blanks, then 17 blanks. The dots after "Initializing" are
// the three timed ones.
std::string expected_banner() {
  std::string rule;
  for (int i = 0; i < 51; ++i) rule += "\u2550";
  return "\x1b[2J\x1b[H\n\n\n\n"
         "    \u2554" + rule + "\u2557\n" +
         box_line(std::string(22, ' ') + "The" + std::string(26, ' ')) +
         box_line(std::string(21, ' ') + "Voltaris" + std::string(22, ' ')) +
         box_line(std::string(15, ' ') + "Battery Test Graphs" + std::string(17, ' ')) +
         box_line(std::string(20, ' ') + "v1.50" + std::string(26, ' ')) +
         "    \u255A" + rule + "\u255D\n"
         "\n\n\nInitializing ...\n";
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

TEST(BannerTest, ShowsTheBoxAndCountsDownThreeDots) {
  FakeConsole fake("");
  show_banner();
  EXPECT_EQ(fake.io.screen, expected_banner());

  // Each dot is on the screen before its pause: 0.3, 0.2 and 0.1 s, checked loosely from below
  // (a pause can run long on a busy machine, never short).
  std::vector<Clock::time_point> dots;
  for (const auto& [bytes, when] : fake.io.writes) {
    if (bytes == ".") dots.push_back(when);
  }
  ASSERT_EQ(dots.size(), 3u);
  // The third pause has no dot after it, so the closing newline marks its end.
  const Clock::time_point end = fake.io.writes.back().second;
  EXPECT_EQ(fake.io.writes.back().first, "\n");
  EXPECT_GE(seconds_between(dots[0], dots[1]), 0.29);
  EXPECT_GE(seconds_between(dots[1], dots[2]), 0.19);
  EXPECT_GE(seconds_between(dots[2], end), 0.09);
}

TEST(PauseTest, ZeroTenthsReturnsAtOnce) {
  Clock::time_point start = Clock::now();
  pause_tenths(0);
  EXPECT_LT(seconds_between(start, Clock::now()), 0.05);
}

TEST(WaitForKeyTest, ThePromptGoesAwayAfterTheKey) {
  FakeConsole fake("k");
  wait_for_key();
  EXPECT_EQ(fake.io.screen, "<hit any key to continue>\r\x1b[K");
  // The script held one key; a further read finds none left and exits with status 1, which shows
  // that the prompt consumed it.
  EXPECT_EXIT(fake.console.read_char(), testing::ExitedWithCode(1), "");
}

TEST(FatalErrorTest, WritesTheMessageAsItIsAndEndsWithStatusZero) {
  auto fail = [] {
    FakeConsole fake("");
    // The recorded screen is lost with the child process, and EXPECT_EXIT matches standard error,
    // so the output has to be copied there.
    fake.io.copy_to_standard_error = true;
    fatal_error("Wrong version in test results file.");
  };
  EXPECT_EXIT(fail(), testing::ExitedWithCode(0),
              testing::StrEq("Wrong version in test results file."));
}

// A screen that says on standard error when it is closed.
class TellingScreen : public MemoryScreen {
 public:
  TellingScreen() : MemoryScreen(64, 48, 16, 1, 1) {}
  int close() override {
    std::fputs("[text mode]", stderr);
    return grOk;
  }
};

TEST(FatalErrorTest, GraphicsGiveWayToTextModeBeforeTheMessage) {
  auto fail = [] {
    FakeConsole fake("");
    fake.io.copy_to_standard_error = true;
    set_user_driver_loader([](const std::string&, int, const std::string&, int& result) -> std::unique_ptr<GraphicsDevice> {
      result = grOk;
      return std::make_unique<TellingScreen>();
    });
    int driver = installuserdriver("SCREEN", nullptr), mode = 0;
    initgraph(&driver, &mode, "");
    // Closing the device writes its marker to the same stream as the message, so the matched
    // string also proves their order.
    fatal_error("bad battery_test on/off data");
  };
  EXPECT_EXIT(fail(), testing::ExitedWithCode(0), testing::StrEq("[text mode]bad battery_test on/off data"));
}

}  // namespace
