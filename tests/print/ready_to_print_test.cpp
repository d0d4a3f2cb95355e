// The question whether to print: the box in the graph screen on tall and short screens of many and
// few colours, its keys and beeps, the redraw when the print starts, the mode flag, and the line
// on standard output when no graph is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "device.h"
#include "fake_console.h"
#include "graphics.h"
#include "print_run.h"
#include "printer_params.h"

namespace {

using rize_test::Chunks;
using rize_test::FakeConsole;
using testing::ElementsAreArray;

// A port and a low mode number are both present, so a call that replaced the mode instead of
// adding its flag would show up in the comparisons.
constexpr std::int16_t kModeBeforeQuestion = PORT_LPT2 | 3;

// A screen of the memory screens' modes that also records every primitive drawn on it and the
// printer mode at its first drawing.
struct ScreenRecord {
  std::vector<std::string> primitives;
  std::int16_t mode_at_first_draw = -1;
};
// Global because the screens are created inside the provider, out of the tests' reach. It outlives
// a screen, so tests that open several screens clear it before each one.
ScreenRecord screen_record;

// Turns a primitive into one line of text, so that whole drawings can be compared in order and a
// mismatch can be read. A bar from (415, 48) to (575, 76) in colour 1 becomes "bar 415 48 575 76
// c1". A kind not handled here becomes "other", which matches no expected line.
std::string describe(const Primitive& primitive) {
  if (const auto* b = std::get_if<Bar>(&primitive)) {
    return "bar " + std::to_string(b->left) + " " + std::to_string(b->top) + " " + std::to_string(b->right) + " " +
           std::to_string(b->bottom) + " c" + std::to_string(b->colour);
  }
  if (const auto* s = std::get_if<Segment>(&primitive)) {
    return "line " + std::to_string(s->x1) + " " + std::to_string(s->y1) + " " + std::to_string(s->x2) + " " +
           std::to_string(s->y2) + " p" + std::to_string(s->pattern) + " t" + std::to_string(s->thickness) + " c" +
           std::to_string(s->colour);
  }
  if (const auto* t = std::get_if<BitmapText>(&primitive)) {
    return "text " + std::to_string(t->x) + " " + std::to_string(t->y) + " x" + std::to_string(t->magnification) +
           " '" + t->text + "' c" + std::to_string(t->colour);
  }
  return "other";
}

class RecordingScreen : public MemoryScreen {
 public:
  using MemoryScreen::MemoryScreen;
  void draw(const Primitive& primitive) override {
    // The mode is taken before the first primitive is stored, while the list is still empty; later
    // primitives leave it alone. That makes it possible to tell whether a mode flag was set before
    // or after drawing began.
    if (screen_record.primitives.empty()) screen_record.mode_at_first_draw = printer_params.printer_mode;
    screen_record.primitives.push_back(describe(primitive));
    MemoryScreen::draw(primitive);
  }
};

// Stands in for the memory screens: detection is passed on unchanged, and opening gives a
// RecordingScreen of the same shape. The provider is static, so the pointer given to
// set_screen_provider stays valid between tests.
const ScreenProvider& recording_memory_screens() {
  static const ScreenProvider provider = {
      memory_screens().detect,
      [](int driver, int mode) -> std::unique_ptr<GraphicsDevice> {
        // The plain screen is opened just to learn the mode's size, colours and aspect ratio, and
        // is dropped when the function returns. A mode it cannot open gives null here as well.
        std::unique_ptr<GraphicsDevice> screen = memory_screens().open(driver, mode);
        if (!screen) return nullptr;
        int x_aspect = 0, y_aspect = 0;
        screen->aspect_ratio(x_aspect, y_aspect);
        // The max_ calls give the highest coordinate or colour while the constructor takes counts,
        // hence the + 1: a highest x of 639 makes a screen 640 wide.
        return std::make_unique<RecordingScreen>(screen->max_x() + 1, screen->max_y() + 1, screen->max_colour() + 1,
                                                 x_aspect, y_aspect);
      },
  };
  return provider;
}

// What the box must look like on a screen mode: its corners, the centres of its two lines, its
// colours and the border's thickness.
struct BoxCase {
  // Used in SCOPED_TRACE, so a failure tells which screen it belongs to.
  const char* name;
  int driver, mode;
  int left, top, right, bottom;
  int centre_x, first_line_y, second_line_y;
  int box, border, shadow, text;
  int thickness;
};

// The 8 x 8 bitmap font centred on (x, y).
std::string centred_text(int x, int y, const std::string& text, int colour) {
  // Half a character is 4 pixels, so the text starts 4 pixels to the left for each character and 4
  // above the centre. "Printing" has 8 characters: centred on (495, 56) it starts at (463, 52).
  return "text " + std::to_string(x - 4 * static_cast<int>(text.size())) + " " + std::to_string(y - 4) + " x1 '" +
         text + "' c" + std::to_string(colour);
}

// The expected drawing of the question, in drawing order: the filled box, its four border lines
// clockwise from the top left corner, the shadow below and to the right, then the two lines of
// text. The order counts, since the tests compare the lists element by element and later
// primitives cover earlier ones.
std::vector<std::string> prompt_drawing(const BoxCase& c) {
  // The pattern 65535 has all 16 bits set, an unbroken line.
  const std::string border = " p65535 t" + std::to_string(c.thickness) + " c" + std::to_string(c.border);
  auto corners = [](int l, int t, int r, int b) {
    return std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b);
  };
  return {
      "bar " + corners(c.left, c.top, c.right, c.bottom) + " c" + std::to_string(c.box),
      "line " + corners(c.left, c.top, c.right, c.top) + border,
      "line " + corners(c.right, c.top, c.right, c.bottom) + border,
      "line " + corners(c.right, c.bottom, c.left, c.bottom) + border,
      "line " + corners(c.left, c.bottom, c.left, c.top) + border,
      "bar " + corners(c.left + 4, c.bottom + 1, c.right + 4, c.bottom + 4) + " c" + std::to_string(c.shadow),
      "bar " + corners(c.right + 1, c.top + 4, c.right + 4, c.bottom) + " c" + std::to_string(c.shadow),
      centred_text(c.centre_x, c.first_line_y, "Press 'P' to print", c.text),
      centred_text(c.centre_x, c.second_line_y, "Press ESC to exit", c.text),
  };
}

// What is added once P is pressed. The clearing bar stays 2 pixels inside the box's corners: a
// border 3 pixels thick reaches one pixel to each side of its line, so its innermost pixel is at
// left + 1 and is not painted over.
std::vector<std::string> printing_drawing(const BoxCase& c) {
  return {
      "bar " + std::to_string(c.left + 2) + " " + std::to_string(c.top + 2) + " " + std::to_string(c.right - 2) + " " +
          std::to_string(c.bottom - 2) + " c" + std::to_string(c.box),
      centred_text(c.centre_x, c.first_line_y, "Printing", c.text),
      centred_text(c.centre_x, c.second_line_y, "Hit Esc to quit.", c.text),
  };
}

// The text sits at the middle of the box, (415 + 575) / 2 = 495. The second line is 12 pixels
// below the first here but 8 on the 200 line screens, where the box is 8 pixels lower in height.
const BoxCase kVga480 = {"VGA 640x480", VGA, VGAHI, 415, 48, 575, 76, 495, 56, 68, 1, 0, 0, 2, 3};
const BoxCase kVga200 = {"VGA 640x200", VGA, VGALO, 415, 48, 575, 68, 495, 56, 64, 1, 0, 0, 2, 3};
const BoxCase kEga350 = {"EGA 640x350", EGA, EGAHI, 415, 48, 575, 76, 495, 56, 68, 1, 0, 0, 2, 3};
const BoxCase kCga2Colours = {"CGA 640x200 2 colours", CGA, CGAHI, 415, 48, 575, 68, 495, 56, 64, 0, 1, 1, 1, 1};
// Four colours: the colours of few, the thick border of many.
const BoxCase kCga4Colours = {"CGA 320x200 4 colours", CGA, CGAC0, 95, 48, 255, 68, 175, 56, 64, 0, 1, 1, 1, 3};

struct Answer {
  std::int16_t result;
  std::string output;  // standard output
};

class ReadyToPrintTest : public testing::Test {
 protected:
  // The provider is set before any test opens a screen, since initgraph in open_screen is to give
  // a recording one. The mode is filled in after the record is cleared, or the clearing would wipe
  // it.
  void SetUp() override {
    registerfarbgidriver(EGAVGA_driver_far);
    registerfarbgidriver(CGA_driver_far);
    set_screen_provider(&recording_memory_screens());
    printer_params = {};
    printer_params.printer_mode = kModeBeforeQuestion;
    screen_record = {};
  }
  void TearDown() override {
    // The open screen is closed before the provider is taken away. Reading graphresult() then
    // resets the graphics error, so a failure in one test is not seen by the next.
    closegraph();
    set_screen_provider(nullptr);
    graphresult();
    printer_params = {};
  }

  // The arguments are taken by value because initgraph wants pointers it may write through.
  // ASSERT_EQ needs a function returning void, and it ends this helper, not the calling test.
  static void open_screen(int driver, int mode) {
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
  }

  // Catches standard output around the question. The form for a shown graph is expected to leave
  // it empty, while the text form writes its question there.
  static Answer ask(std::int16_t graph_shown) {
    testing::internal::CaptureStdout();
    std::int16_t result = ask_ready_to_print(graph_shown);
    return {result, testing::internal::GetCapturedStdout()};
  }

  // Casting to a reference throws std::bad_cast when the open device is not a memory screen. The
  // raster belongs to the open screen and must not be used after closegraph().
  static const Raster& screen() { return dynamic_cast<MemoryScreen&>(*graphics_device()).raster(); }
};

TEST_F(ReadyToPrintTest, EscDeclinesAndLeavesTheBoxOfEachScreen) {
  for (const BoxCase& c : {kVga480, kVga200, kEga350, kCga2Colours, kCga4Colours}) {
    SCOPED_TRACE(c.name);
    screen_record = {};
    open_screen(c.driver, c.mode);
    FakeConsole keys("\x1b");
    Answer answer = ask(1);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.output, "");
    EXPECT_THAT(screen_record.primitives, ElementsAreArray(prompt_drawing(c))) << "nothing drawn after Esc";
    EXPECT_EQ(keys.io.screen, "") << "no beep";
    closegraph();
  }
}

TEST_F(ReadyToPrintTest, PInEitherCaseStartsThePrintAndRedrawsInsideTheBorder) {
  struct Case {
    BoxCase screen;
    const char* key;
  };
  // The z is typed ahead behind each P, and the read after the question has to return it. A
  // question that waited for or swallowed a further key would fail there.
  for (const Case& c : {Case{kVga480, "p"}, Case{kVga480, "P"}, Case{kVga200, "P"}, Case{kCga2Colours, "p"}}) {
    SCOPED_TRACE(std::string(c.screen.name) + " key " + c.key);
    screen_record = {};
    open_screen(c.screen.driver, c.screen.mode);
    FakeConsole keys(std::string(c.key) + "z");
    EXPECT_EQ(ask(1).result, 1);
    std::vector<std::string> expected = prompt_drawing(c.screen);
    for (const std::string& p : printing_drawing(c.screen)) expected.push_back(p);
    EXPECT_THAT(screen_record.primitives, ElementsAreArray(expected));
    EXPECT_EQ(keys.io.screen, "");
    EXPECT_EQ(keys.console.read_key().character, 'z') << "no key read after P";
    closegraph();
  }
}

TEST_F(ReadyToPrintTest, ThePrintingBoxOnTheScreenKeepsItsBorderAndOnlyTheNewText) {
  open_screen(VGA, VGAHI);
  FakeConsole keys("p");
  ASSERT_EQ(ask(1).result, 1);
  const Raster& pixels = screen();
  // The thick border of colour 0 on the box of colour 1: its inner line survives the clearing.
  EXPECT_EQ(pixels.at(416, 60), 0);
  EXPECT_EQ(pixels.at(417, 60), 1);
  EXPECT_EQ(pixels.at(500, 49), 0);
  EXPECT_EQ(pixels.at(500, 75), 0);
  EXPECT_EQ(pixels.at(574, 60), 0);
  // Text colour 2 only within "Printing" (x 463..526, y 52..59) and "Hit Esc to quit." (x 431..558,
  // y 64..71): the prompt's wider lines are gone.
  int text_pixels = 0;
  // The area searched is larger than the box, which spans x 415 to 575 and y 48 to 76, so text
  // drawn outside it is found too.
  for (int y = 40; y < 90; ++y) {
    for (int x = 400; x < 600; ++x) {
      if (pixels.at(x, y) != 2) continue;
      ++text_pixels;
      const bool in_first = x >= 463 && x <= 526 && y >= 52 && y <= 59;
      const bool in_second = x >= 431 && x <= 558 && y >= 64 && y <= 71;
      EXPECT_TRUE(in_first || in_second) << "text pixel at " << x << "," << y;
    }
  }
  EXPECT_GT(text_pixels, 0);
}

TEST_F(ReadyToPrintTest, TheShadowShowsOnATwoColourScreen) {
  open_screen(CGA, CGAHI);
  FakeConsole keys("\x1b");
  ASSERT_EQ(ask(1).result, 0);
  const Raster& pixels = screen();
  EXPECT_EQ(pixels.at(415, 60), 1) << "the thin border";
  EXPECT_EQ(pixels.at(416, 60), 0) << "the border is one pixel wide";
  // The right shadow covers x 576 to 579 from y 52 down, 4 pixels below the box's top at 48. The
  // bottom one covers y 69 to 72 from x 419 on, 4 to the right of the box's left edge. The pairs
  // of pixels here lie on either side of those edges.
  EXPECT_EQ(pixels.at(579, 52), 1) << "the right shadow";
  EXPECT_EQ(pixels.at(579, 51), 0) << "above the right shadow";
  EXPECT_EQ(pixels.at(419, 72), 1) << "the bottom shadow";
  EXPECT_EQ(pixels.at(418, 72), 0) << "left of the bottom shadow";
  EXPECT_EQ(pixels.at(500, 73), 0) << "below the bottom shadow";
}

// A key log: the console's reads of the input and its writes, in order. Each read brings one key.
class LoggedInput : public rize_test::FakeConsoleIo {
 public:
  using FakeConsoleIo::FakeConsoleIo;
  // The mark goes into `screen`, where the console's own writes are collected, so reads and beeps
  // share one sequence. A read that brings no bytes leaves no mark.
  console::InputStatus read_input(std::string& out, int timeout_ms) override {
    console::InputStatus status = FakeConsoleIo::read_input(out, timeout_ms);
    if (status == console::InputStatus::bytes) screen += "[key]";
    return status;
  }
};

struct LoggedConsole {
  explicit LoggedConsole(Chunks keys) : io(std::move(keys), true), console(io) { console::use_console(&console); }
  ~LoggedConsole() { console::use_console(nullptr); }
  // Declared before `console`, which is constructed with a reference to it; members are built in
  // this order and destroyed in reverse.
  LoggedInput io;
  console::Console console;
};

TEST_F(ReadyToPrintTest, EveryOtherKeyIsAnsweredWithABeepBeforeTheNextKey) {
  struct Case {
    const char* name;
    Chunks keys;
    std::int16_t result;
    std::string log;
  };
  // Each element is delivered by a read of its own, so an arrow's three byte sequence counts as
  // one key with one beep. Refusing a, Enter, Up and space before P gives five marks with four
  // beeps between them, and none after the P.
  const Case cases[] = {
      {"refused keys then P", {"a", "\r", "\x1b[A", " ", "P"}, 1, "[key]\a[key]\a[key]\a[key]\a[key]"},
      {"refused keys then Esc", {"n", "\x1b[B", "\x1b"}, 0, "[key]\a[key]\a[key]"},
      {"P at once", {"p"}, 1, "[key]"},
      {"Esc at once", {"\x1b"}, 0, "[key]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_screen(VGA, VGAHI);
    LoggedConsole keys(c.keys);
    EXPECT_EQ(ask(1).result, c.result);
    EXPECT_EQ(keys.io.screen, c.log);
    closegraph();
  }
}

TEST_F(ReadyToPrintTest, TheGraphFormSetsTheGraphShownFlagFirstWhateverTheAnswer) {
  for (const char* key : {"p", "\x1b"}) {
    SCOPED_TRACE(key[0] == 'p' ? "print" : "decline");
    // Set back on each pass, because the flag stays in the mode after the first one and would make
    // the second pass succeed whatever the question did.
    printer_params.printer_mode = kModeBeforeQuestion;
    screen_record = {};
    open_screen(VGA, VGAHI);
    FakeConsole keys(key);
    ask(1);
    EXPECT_EQ(printer_params.printer_mode, kModeBeforeQuestion | MODE_GRAPH_SHOWN);
    // The mode seen by the first primitive already has the flag, so it was set before the box was
    // drawn and not when the key came.
    EXPECT_EQ(screen_record.mode_at_first_draw, kModeBeforeQuestion | MODE_GRAPH_SHOWN);
    closegraph();
  }
}

TEST_F(ReadyToPrintTest, TheTextFormAsksOnStandardOutputAndOnlyEscDeclines) {
  struct Case {
    const char* name;
    Chunks keys;
    bool from_terminal;  // a key without a character comes only from a terminal
    std::int16_t result;
  };
  // The z after each key is read back at the end of the pass. In the first four cases it arrives
  // in the same read as the key, so the console has to hand out the bytes one key at a time; in
  // the last it is a read of its own.
  const Case cases[] = {
      {"Esc", {"\x1bz"}, false, 0},
      {"Enter", {"\rz"}, false, 1},
      {"P", {"pz"}, false, 1},
      {"another letter", {"nz"}, false, 1},
      {"a key without a character", {"\x1b[A", "z"}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer_params.printer_mode = kModeBeforeQuestion;
    FakeConsole keys(c.keys, c.from_terminal);
    Answer answer = ask(0);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(answer.output, "Ready to print (ESC aborts)  ");
    EXPECT_EQ(keys.io.screen, "") << "no echo, no beep";
    EXPECT_EQ(printer_params.printer_mode, kModeBeforeQuestion);
    EXPECT_EQ(keys.console.read_key().character, 'z') << "exactly one key read";
  }
}

// An open screen is not what chooses the form: the argument 0 does, even when a box could have
// been drawn.
TEST_F(ReadyToPrintTest, TheTextFormDrawsNothingOnAnOpenScreen) {
  open_screen(VGA, VGAHI);
  FakeConsole keys("p");
  EXPECT_EQ(ask(0).result, 1);
  EXPECT_TRUE(screen_record.primitives.empty());
}

}  // namespace
