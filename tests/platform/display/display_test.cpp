// The display found from the terminal's answers to the probe, on a console whose terminal is
// simulated: kitty, a sixel terminal, tmux and a silent terminal; graphics mode on the alternate
// screen, the picture shown before a key is taken and again after a continue or a resize, and the
// screen held while a printer prints.
#include "display.h"


#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>
#include <optional>
#include <string>

#include "bgiprt.h"
#include "fake_console.h"
#include "graphics.h"

namespace {

using rize_test::Chunks;
using rize_test::FakeConsole;

// Runs each test with no desktop named in the environment, so that the simulated terminal alone
// decides the display. SetUp installs the screen provider and the driver before a test opens
// graphics, and TearDown undoes it all even when a test stops early.
class DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      // Only names that were set are saved, so TearDown puts back exactly those and leaves the
      // others unset.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
    set_screen_provider(&display_screens());
    ASSERT_GE(registerfarbgidriver(EGAVGA_driver_far), 0);
  }
  void TearDown() override {
    // Graphics are closed while the provider is still installed. Reading graphresult() at the end
    // clears the error code, so one test's error cannot reach the next.
    closegraph();
    restorecrtmode();
    set_screen_provider(nullptr);
    graphresult();
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

  // A console on a terminal of 80 x 24 that answers the probe with `answer` (none: silent), with
  // one key typed ahead.
  static std::unique_ptr<FakeConsole> terminal(std::optional<std::string> answer) {
    auto fake = std::make_unique<FakeConsole>(Chunks{"k"}, true);
    fake->io.screen_is_a_terminal = true;
    fake->io.columns = 80;
    fake->io.rows = 24;
    fake->io.probe_answer = std::move(answer);
    return fake;
  }

  // Opens the screen, draws a line and takes the key; what the terminal received.
  static std::string show_graph(FakeConsole& fake) {
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(graphresult(), grOk);
    line(0, 0, 639, 479);
    EXPECT_EQ(fake.console.read_key().character, 'k');
    return fake.io.screen;
  }

  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DisplayTest, TheProbesAnswersChooseThePicture) {
  struct Case {
    const char* terminal;
    std::optional<std::string> answer;
    const char* picture_starts;  // what the picture begins with after the cursor goes home
  };
  // Kitty is known by its OK to the graphics query, and a sixel terminal by the 4 among its device
  // attributes. The list 1;2 has no 4, so tmux gets symbols, as does a terminal that says nothing.
  const std::vector<Case> cases = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", "\x1b[H\x1b_Ga=T"},
      {"xterm -ti vt340", "\x1b[?63;1;2;4;6;9;15;16;22;28c", "\x1b[H\x1bP"},
      {"tmux", "\x1b[?1;2c", "\x1b[H\x1b[2J"},
      {"silent", std::nullopt, "\x1b[H\x1b[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    auto fake = terminal(c.answer);
    const std::string screen = show_graph(*fake);
    // The search for the picture starts where the alternate screen is entered, so bytes written
    // earlier, such as the probe, cannot match.
    const std::size_t alternate = screen.find("\x1b[?1049h");
    ASSERT_NE(alternate, std::string::npos);
    EXPECT_NE(screen.find(c.picture_starts, alternate), std::string::npos);
    closegraph();
    EXPECT_THAT(fake->io.screen, testing::EndsWith("\x1b[?25h\x1b[?1049l")) << "text mode is back";
  }
}

// The first two bytes of the Braille characters' UTF-8 (U+2800 to U+28FF).
const char* const kBrailleLeads[] = {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"};

// A pixel picture is the screen drawn for the room the terminal has above its last row, or enlarged
// by whole factors where the room holds it twice; a room too small for the texts gets symbols.
TEST_F(DisplayTest, APixelPictureIsDrawnForTheTerminalsRoom) {
  struct Case {
    const char* terminal;
    const char* answer;
    int pixel_width, pixel_height;
    const char* size_in_picture;  // empty: no pixel picture
  };
  const char* const kitty = "\x1b_Gi=31;OK\x1b\\\x1b[?62;c";
  const char* const sixel = "\x1b[?63;4c";
  const std::vector<Case> cases = {
      {"kitty of 80 x 24 cells of 8 x 17", kitty, 640, 408, "s=640,v=391,"},
      {"kitty of 80 x 24 cells of 12 x 25", kitty, 960, 600, "s=640,v=480,"},
      {"kitty of 80 x 24 cells of 18 x 50", kitty, 1440, 1200, "s=1280,v=960,"},
      {"kitty that does not tell its pixels", kitty, 0, 0, "s=640,v=480,"},
      {"kitty that tells its cells of 8 x 17", "\x1b_Gi=31;OK\x1b\\\x1b[6;17;8t\x1b[?62;c", 0, 0, "s=640,v=391,"},
      {"sixel of 80 x 24 cells of 8 x 17", sixel, 640, 408, "\"1;1;640;391"},
      {"sixel of 80 x 24 cells of 4 x 8", sixel, 320, 192, ""},
      {"sixel of 80 x 24 cells of 12 x 25", sixel, 960, 600, "\"1;1;640;480"},
      {"sixel of 80 x 24 cells of 24 x 50", sixel, 1920, 1200, "\"1;1;1280;960"},
      {"sixel whose window and cells disagree", "\x1b[6;8;4t\x1b[?63;4c", 640, 408, "\"1;1;640;391"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    auto fake = terminal(c.answer);
    fake->io.pixel_width = c.pixel_width;
    fake->io.pixel_height = c.pixel_height;
    const std::string shown = show_graph(*fake);
    if (*c.size_in_picture) {
      EXPECT_THAT(shown, testing::HasSubstr(c.size_in_picture));
    } else {
      EXPECT_THAT(shown, testing::Not(testing::HasSubstr("\x1bPq"))) << "no sixel";
      const bool braille = std::any_of(std::begin(kBrailleLeads), std::end(kBrailleLeads),
                                       [&](const char* lead) { return shown.find(lead) != std::string::npos; });
      EXPECT_TRUE(braille) << "the symbols picture";
    }
    closegraph();
  }
}

TEST_F(DisplayTest, WithoutATerminalOrADesktopNothingIsDetected) {
  FakeConsole piped("k");
  int driver = DETECT, mode = 0;
  detectgraph(&driver, &mode);
  EXPECT_EQ(driver, grNotDetected);
  EXPECT_EQ(piped.io.screen, "") << "no probe where no terminal can answer";
}

// The number of times `part` occurs in `text` from `from` on.
std::size_t count_of(const std::string& text, const std::string& part, std::size_t from = 0) {
  std::size_t count = 0;
  // The search goes on behind each match, so matches do not overlap. The part must not be empty,
  // or the search would never move on.
  for (std::size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST_F(DisplayTest, AfterAContinueOrAResizeThePictureIsShownAgain) {
  struct Case {
    const char* terminal;
    std::optional<std::string> answer;
    console::InputStatus change;
    const char* picture_starts;
    // A continue has to enter the alternate screen again, while after a resize the terminal is
    // still in it and only the picture is repeated.
    bool screen_entered_again;
  };
  const char* const kitty = "\x1b_Gi=31;OK\x1b\\\x1b[?62;c";
  const char* const sixel = "\x1b[?63;4c";
  const char* const symbols = "\x1b[?1;2c";
  const std::vector<Case> cases = {
      {"kitty continued", kitty, console::InputStatus::continued, "\x1b[H\x1b_Ga=T", true},
      {"kitty resized", kitty, console::InputStatus::resized, "\x1b[H\x1b_Ga=T", false},
      {"sixel continued", sixel, console::InputStatus::continued, "\x1b[H\x1bP", true},
      {"sixel resized", sixel, console::InputStatus::resized, "\x1b[H\x1bP", false},
      {"symbols continued", symbols, console::InputStatus::continued, "\x1b[2J\x1b[1;1H", true},
      {"symbols resized", symbols, console::InputStatus::resized, "\x1b[2J\x1b[1;1H", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    auto fake = terminal(c.answer);
    show_graph(*fake);
    // The change is queued before the key, so the one read_key call below meets the change first
    // and then returns 'x'.
    fake->io.terminal_changes = {c.change};
    fake->io.type_later("x");
    EXPECT_EQ(fake->console.read_key().character, 'x');
    // This is a reference, so it includes the output of the second read_key.
    const std::string& screen = fake->io.screen;
    const std::size_t entered = screen.find("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos);
    EXPECT_EQ(count_of(screen, c.picture_starts, entered), 2u) << "shown, then shown again";
    EXPECT_EQ(count_of(screen, "\x1b[?1049h"), c.screen_entered_again ? 2u : 1u);
    closegraph();
  }
}

// A resize that changes the room of a pixel terminal makes the screen anew at the new size and has
// it drawn again by what drew it, laid out for that size; a held screen (the print's) that no longer
// fits is shown in symbols, never made smaller.
TEST_F(DisplayTest, AResizeDrawsTheScreenAgainForItsNewRoom) {
  auto fake = terminal("\x1b[?63;4c");
  fake->io.pixel_width = 640;
  fake->io.pixel_height = 384;  // 80 x 24 cells of 8 x 16: a room of 640 x 368
  int driver = DETECT, mode = 0;
  initgraph(&driver, &mode, "");
  ASSERT_EQ(graphresult(), grOk);
  std::vector<std::pair<int, int>> drawn_for;
  auto draw_frame = [&] {
    drawn_for.emplace_back(getmaxx() + 1, getmaxy() + 1);
    rectangle(0, 0, getmaxx(), getmaxy());
  };
  draw_frame();
  EXPECT_EQ(fake->console.read_key().character, 'k');
  EXPECT_THAT(fake->io.screen, testing::HasSubstr("\"1;1;640;368"));
  {
    const ScreenRepaint frame_again(draw_frame);
    fake->io.columns = 60;
    fake->io.pixel_width = 480;  // the same cells: a room of 480 x 368
    fake->io.terminal_changes = {console::InputStatus::resized};
    fake->io.type_later("x");
    EXPECT_EQ(fake->console.read_key().character, 'x');
    EXPECT_EQ(drawn_for, (std::vector<std::pair<int, int>>{{640, 368}, {480, 368}}));
    EXPECT_EQ(getmaxx(), 479);
    EXPECT_THAT(fake->io.screen, testing::HasSubstr("\"1;1;480;368"));
    // The same room again: nothing to draw again.
    fake->io.terminal_changes = {console::InputStatus::resized};
    fake->io.type_later("y");
    EXPECT_EQ(fake->console.read_key().character, 'y');
    EXPECT_EQ(drawn_for.size(), 2u);
  }
  bgiprt_hold_screen();
  closegraph();
  const std::size_t held_from = fake->io.screen.size();
  fake->io.columns = 40;
  fake->io.pixel_width = 320;  // a room of 320 x 368: narrower than the held picture
  fake->io.terminal_changes = {console::InputStatus::resized};
  fake->io.type_later("z");
  EXPECT_EQ(fake->console.read_key().character, 'z');
  EXPECT_EQ(drawn_for.size(), 2u) << "a held screen is not drawn again";
  const std::string after = fake->io.screen.substr(held_from);
  EXPECT_EQ(after.find("\x1bPq"), std::string::npos) << "no sixel cut or made smaller";
  const bool braille = std::any_of(std::begin(kBrailleLeads), std::end(kBrailleLeads),
                                   [&](const char* lead) { return after.find(lead) != std::string::npos; });
  EXPECT_TRUE(braille) << "the symbols picture";
  restorecrtmode();
  bgiprt_release_screen();
}

TEST_F(DisplayTest, AHeldScreenIsShownAgainAfterAContinue) {
  auto fake = terminal("\x1b[?1;2c");
  show_graph(*fake);
  // The hold has to come before closegraph, which would otherwise go back to text mode.
  bgiprt_hold_screen();
  closegraph();
  const std::size_t held_from = fake->io.screen.size();
  fake->io.terminal_changes = {console::InputStatus::continued};
  fake->io.type_later("x");
  EXPECT_EQ(fake->console.read_key().character, 'x');
  // The screen is entered, the cursor hidden and the screen cleared. The second home and clear
  // already belong to the picture.
  EXPECT_THAT(fake->io.screen.substr(held_from), testing::HasSubstr("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J\x1b[H\x1b[2J"));
  restorecrtmode();
  bgiprt_release_screen();
}

TEST_F(DisplayTest, AHeldScreenKeepsThePictureUntilTheTextModeIsRestored) {
  auto fake = terminal("\x1b[?1;2c");
  show_graph(*fake);
  bgiprt_hold_screen();
  closegraph();
  EXPECT_THAT(fake->io.screen, testing::Not(testing::HasSubstr("\x1b[?1049l"))) << "still in graphics mode";
  restorecrtmode();
  // The release follows restorecrtmode, so the held picture is gone from the terminal before the
  // hold ends.
  bgiprt_release_screen();
  EXPECT_THAT(fake->io.screen, testing::EndsWith("\x1b[?25h\x1b[?1049l"));
}

}  // namespace
