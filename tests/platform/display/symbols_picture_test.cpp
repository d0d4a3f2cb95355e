/*
 * Checks the character picture of a 640 x 480 EGA screen by playing its bytes into a small
 * terminal emulator and reading the cells back. A Scene collects primitives and texts in
 * ScreenLayers; symbols_layout says where texts and pixels go, symbols_picture gives the bytes,
 * and Screen::show turns those bytes into cells. covered_dots and shown_colour then take a cell
 * apart into dots and EGA colour numbers, to be compared with the scene. Screen gathers its faults
 * as text instead of failing a test itself, so a test has to ask for faults() after show(). The
 * last tests leave the terminal out and check the reductions from pixels to dots and from dots to
 * the colours one cell can show.
 */
#include "symbols_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "presenter.h"
#include "symbols_reduction.h"
#include "cp437.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
// A terminal cell's colour before any SGR sets one.
constexpr std::int64_t kDefaultColour = -1;

// The RGB of 256-colour index `index`: the basic 16 as the EGA colours in the terminal's order,
// then the 6 x 6 x 6 cube and the grey ramp.
std::int64_t indexed_rgb(int index) {
  // The terminal counts red as 1 and blue as 4, EGA the other way round, so the table swaps those
  // two bits: index 1 gives EGA 4, and index 11 gives EGA 14.
  static constexpr std::array<int, 16> kBasicToEga = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  if (index < 16) return kEgaPalette[kBasicToEga[index]];
  if (index < 232) {
    // The cube's index is a three-digit number in base 6, red first. Index 196 gives cube 180,
    // whose digits are 5, 0, 0, so the result is 0xFF0000.
    const int cube = index - 16;
    return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
  }
  // The ramp has 24 steps of 10, from 8 at index 232 to 238 at index 255, so it holds neither pure
  // black nor pure white.
  const int grey = 8 + 10 * (index - 232);
  return grey << 16 | grey << 8 | grey;
}

// The EGA colour number nearest to `rgb`; -1 for the terminal's default colour.
int nearest_ega(std::int64_t rgb) {
  // The default colour has no RGB. Without this line the shifts below would read -1 as 0xFF in
  // each channel and report white.
  if (rgb == kDefaultColour) return -1;
  int best = 0;
  // A negative distance means that no colour has been measured yet, so that colour 0 is taken
  // first whatever its distance.
  long best_distance = -1;
  for (int colour = 0; colour < 16; ++colour) {
    long distance = 0;
    for (int shift : {16, 8, 0}) {
      const long difference = (rgb >> shift & 0xFF) - (kEgaPalette[colour] >> shift & 0xFF);
      distance += difference * difference;
    }
    // The strict comparison keeps the lower colour number when two palette entries are equally
    // near.
    if (best_distance < 0 || distance < best_distance) best = colour, best_distance = distance;
  }
  return best;
}

// A terminal screen that takes the picture's bytes: cursor positioning, SGR colours and UTF-8
// characters. It records what every cell shows, and as faults anything that would scroll the
// screen, wrap past the right edge or that it does not know.
class Screen {
 public:
  // The colours are those the cell displays: put() has already swapped them for reverse video.
  // `written` tells a painted blank from a cell that no byte reached, since both hold a space.
  struct Cell {
    std::string symbol = " ";
    std::int64_t foreground = kDefaultColour;
    std::int64_t background = kDefaultColour;
    bool written = false;
    bool bold = false;
  };

  Screen(int columns, int rows) : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

  // Plays the bytes from the current cursor and colours, which carry over from one call to the
  // next. Each turn of the loop takes one unit, either an escape sequence, a control byte or a
  // whole UTF-8 character, and moves `i` past it.
  void show(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        i = control_sequence(bytes, i);
      } else if (c == '\n') {
        // A line end moves down only and leaves the column alone, as on a terminal that does not
        // translate newlines. On the last row it is a fault, and the row is held at rows_ so that
        // later characters still land inside cells_.
        if (row_ == rows_) fault("line end on the last row scrolls");
        row_ = std::min(row_ + 1, rows_);
        wrap_pending_ = false;
        ++i;
      } else if (c < 0x20 || c == 0x7F) {
        fault("control byte " + std::to_string(c));
        ++i;
      } else {
        // The lead byte tells how long the character is: 0xE2, which starts the Braille and block
        // symbols, means 3 bytes. The character is kept whole because it fills one cell.
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        put(bytes.substr(i, length));
        i += length;
      }
    }
  }

  // Rows and columns count from 1, as in the cursor sequences; the caller must keep them within
  // the screen, for there is no range check. The zero-based places of a layout therefore need 1
  // added.
  const Cell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  // Searches from the bottom up and gives 0 when nothing has been written.
  int last_written_row() const {
    for (int row = rows_; row >= 1; --row) {
      for (int column = 1; column <= columns_; ++column) {
        if (at(row, column).written) return row;
      }
    }
    return 0;
  }
  std::string faults() const { return faults_; }

 private:
  void fault(const std::string& what) { faults_ += what + "\n"; }

  // Reads the sequence that starts at `start` and returns the index after it. An unknown final
  // byte is recorded as a fault and skipped, so that the rest of the picture is still read.
  std::size_t control_sequence(const std::string& bytes, std::size_t start) {
    if (start + 1 >= bytes.size() || bytes[start + 1] != '[') {
      fault("escape without CSI");
      return start + 1;
    }
    // The list starts with one zero, so a sequence without numbers still has a first parameter: a
    // bare `m` acts as the reset 0, and a bare `H` goes to row 1, column 1.
    std::vector<int> parameters{0};
    std::size_t i = start + 2;
    for (; i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';'); ++i) {
      if (bytes[i] == ';') {
        parameters.push_back(0);
      } else {
        // Builds the number digit by digit; a semicolon opens the next one at zero. "38;5;196"
        // becomes 38, 5, 196.
        parameters.back() = parameters.back() * 10 + (bytes[i] - '0');
      }
    }
    if (i >= bytes.size()) {
      fault("unfinished CSI");
      return i;
    }
    if (bytes[i] == 'H') {
      // Positions count from 1, and a parameter that is zero or absent stands for 1.
      const int row = parameters[0] ? parameters[0] : 1;
      const int column = parameters.size() > 1 && parameters[1] ? parameters[1] : 1;
      if (row > rows_ || column > columns_) fault("cursor off the screen");
      // A position off the screen is clamped after the fault is recorded, because put() uses row_
      // and column_ as an index without checking them.
      row_ = std::min(row, rows_);
      column_ = std::min(column, columns_);
      wrap_pending_ = false;
    } else if (bytes[i] == 'm') {
      select_graphic_rendition(parameters);
    } else {
      fault(std::string("unknown CSI ") + bytes[i]);
    }
    return i + 1;
  }

  // Applies the codes from left to right, so a later one overrides an earlier one in the same
  // sequence. Reverse is only noted here and takes effect in put(), which lets colours be set
  // before or after it.
  void select_graphic_rendition(const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int code = p[i];
      if (code == 0) {
        foreground_ = background_ = kDefaultColour;
        reverse_ = false;
        bold_ = false;
      } else if (code == 1) {
        bold_ = true;
      } else if (code == 7) {
        reverse_ = true;
      } else if (code == 27) {
        reverse_ = false;
      } else if ((code == 38 || code == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (code == 38 ? foreground_ : background_) = indexed_rgb(p[i + 2]);
        // Steps over the mode and the index; the loop's own increment steps over the 38 or 48.
        // Otherwise the 5 and the index would be read as codes of their own.
        i += 2;
      } else if ((code == 38 || code == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        (code == 38 ? foreground_ : background_) = p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
        // Steps over the mode and the three channels, for the same reason as in the indexed form
        // above.
        i += 4;
      } else if (code >= 30 && code <= 37) {
        foreground_ = indexed_rgb(code - 30);
      } else if (code >= 90 && code <= 97) {
        // The bright codes map to indices 8 to 15: 93 gives index 11, which indexed_rgb turns into
        // the RGB of EGA colour 14.
        foreground_ = indexed_rgb(code - 90 + 8);
      } else if (code >= 40 && code <= 47) {
        background_ = indexed_rgb(code - 40);
      } else if (code >= 100 && code <= 107) {
        background_ = indexed_rgb(code - 100 + 8);
      } else if (code == 39 || code == 49) {
        (code == 39 ? foreground_ : background_) = kDefaultColour;
      } else {
        // A 38 or 48 with too few parameters after it, or with a mode other than 5 or 2, also ends
        // up here.
        fault("unknown SGR " + std::to_string(code));
      }
    }
  }

  // Writes one character at the cursor in the current colours. After the last column the cursor
  // stays where it is and only wrap_pending_ is set, so a picture may fill a row to its edge; the
  // next character is the fault, unless a cursor position or a line end comes first.
  void put(const std::string& symbol) {
    if (wrap_pending_) {
      fault("text runs past the right edge");
      return;
    }
    Cell& cell = cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)];
    // Reverse video swaps the two colours at the moment of writing, so a cell keeps its look when
    // the attributes change later.
    cell = {symbol, reverse_ ? background_ : foreground_, reverse_ ? foreground_ : background_, true, bold_};
    if (column_ == columns_) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }

  // The cursor counts from 1 and stays within 1..rows_ and 1..columns_; cells_ holds the rows one
  // after another.
  int columns_, rows_;
  std::vector<Cell> cells_;
  int row_ = 1, column_ = 1;
  bool wrap_pending_ = false;
  std::int64_t foreground_ = kDefaultColour, background_ = kDefaultColour;
  bool reverse_ = false;
  bool bold_ = false;
  std::string faults_;
};

// The code point of a UTF-8 character.
char32_t code_point(const std::string& symbol) {
  // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
  // signed, which would set the high bits of the code point.
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(symbol[i])); };
  if (symbol.size() == 1) return b(0);
  if (symbol.size() == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  // Four bits come from the lead byte and six from each of the others: E2 A3 BF gives 0x2000 +
  // 0x8C0 + 0x3F = 0x28FF.
  if (symbol.size() == 3) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// A cell is two dots wide in both sets, so only its height in dots depends on the set.
int dots_down(SymbolSet symbols) { return symbols == SymbolSet::braille ? 4 : 2; }

// The dots a picture cell's symbol covers, bit (row * 2 + column) for each; -1 for a cell that
// holds no symbol of the set (a text's character).
int covered_dots(const std::string& symbol, SymbolSet symbols) {
  // The blank is no member of either table below, yet the picture uses it for a cell without
  // covered dots.
  if (symbol == " ") return 0;
  const char32_t c = code_point(symbol);
  if (symbols == SymbolSet::braille) {
    if (c < 0x2800 || c > 0x28FF) return -1;
    // Braille's dots 1, 2, 3, 7 run down the left column, 4, 5, 6, 8 down the right one.
    static constexpr std::array<int, 8> kDotOfBit = {0, 2, 4, 1, 3, 5, 6, 7};
    int dots = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // Moves a bit from Braille's numbering to the row-by-row one. U+2847 has bits 0, 1, 2 and 6,
      // the whole left column, and becomes dots 0, 2, 4 and 6, that is 0x55.
      if ((c - 0x2800) & (1u << bit)) dots |= 1 << kDotOfBit[static_cast<std::size_t>(bit)];
    }
    return dots;
  }
  // The value is a sum of 1 for the upper left quarter, 2 for the upper right, 4 for the lower
  // left and 8 for the lower right: U+259E covers the upper right and lower left, so it is 2 + 4 =
  // 6.
  static const std::map<char32_t, int> kQuadrants = {
      {U'\u2598', 1}, {U'\u259D', 2},  {U'\u2580', 3},  {U'\u2596', 4},  {U'\u258C', 5},
      {U'\u259E', 6}, {U'\u259B', 7},  {U'\u2597', 8},  {U'\u259A', 9},  {U'\u2590', 10},
      {U'\u259C', 11}, {U'\u2584', 12}, {U'\u2599', 13}, {U'\u259F', 14}, {U'\u2588', 15},
  };
  const auto found = kQuadrants.find(c);
  return found == kQuadrants.end() ? -1 : found->second;
}

// The EGA colour the screen shows at dot (x, y) of the picture; -2 where a text's character
// stands in the dot's cell.
int shown_colour(const Screen& screen, int x, int y, SymbolSet symbols) {
  const int down = dots_down(symbols);
  // Dots count from 0 and cells from 1. In Braille, dot (3, 5) lies in row 5 / 4 + 1 = 2 and
  // column 3 / 2 + 1 = 2, where it is bit 1 * 2 + 1 = 3.
  const Screen::Cell& cell = screen.at(y / down + 1, x / 2 + 1);
  const int dots = covered_dots(cell.symbol, symbols);
  // The -2 stays apart from the -1 that nearest_ega gives for the terminal's default colour. A
  // space in a text is not caught here, since covered_dots takes it for a picture cell without
  // dots.
  if (dots < 0) return -2;
  const bool covered = dots & (1 << ((y % down) * 2 + x % 2));
  return nearest_ega(covered ? cell.foreground : cell.background);
}

// The cells of the screen that are not painted: left unwritten or in the terminal's own
// background, or, around the picture of `columns` x `rows` cells at the top left, anything but a
// black blank. Empty when every cell is painted.
std::string unpainted_cells(const Screen& screen, int columns, int rows) {
  std::string unpainted;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      const Screen::Cell& cell = screen.at(row, column);
      // True for cells right of the picture or below it, where a symbol or a colour other than
      // black counts as unpainted.
      const bool around = row > rows || column > columns;
      if (!cell.written || cell.background == kDefaultColour ||
          (around && (cell.symbol != " " || cell.background != 0))) {
        unpainted += " " + std::to_string(row) + "," + std::to_string(column);
        // Stops once the list is long enough to show the pattern, so that a failure on a large
        // screen does not print thousands of cells.
        if (unpainted.size() > 80) return unpainted;
      }
    }
  }
  return unpainted;
}

// The screen's layers as the display keeps them, built the same way.
struct Scene {
  ScreenLayers layers{kWidth, kHeight};

  void draw(const Primitive& primitive) { layers.draw(primitive); }
  void write(int x, int y, const std::string& text, int colour, int magnification = 1) {
    const int size = 8 * magnification;
    // The box is 8 pixels times the magnification for each byte, one byte being one code page 437
    // character. Texts are appended, and symbols_layout gives its places in the same order, so a
    // test finds the place of the n-th write at layout.texts[n].
    layers.texts.push_back({x, y, size * static_cast<int>(text.size()), size, text, colour, false});
  }
  // A stroked text centred on `centre_x` from `top`, `height` high with 14 pixels a character.
  void write_large(int centre_x, int top, int height, const std::string& text, int colour) {
    // "Battery Test Graph" has 18 characters, so it is 252 pixels wide and starts at 320 - 126 =
    // 194.
    const int width = 14 * static_cast<int>(text.size());
    layers.texts.push_back({centre_x - width / 2, top, width, height, text, colour, true});
  }
};

// The pattern repeats every 16 pixels with one bit for each; the default 0xFFFF draws a solid
// line.
Segment line(int x1, int y1, int x2, int y2, int colour, std::uint16_t pattern = 0xFFFF) {
  return {x1, y1, x2, y2, pattern, 1, colour};
}

// A screen laid out as the graph's: heading and title in a stroked font, voltage labels and
// channel names at both sides, the prompt box, four information lines ten pixels apart over the
// plot's bottom edge, time labels under it, a dotted grid and two curves.
Scene graph_scene() {
  Scene scene;
  const int left = 105, right = 535, top = 10, bottom = 447;
  scene.draw(line(left, top, left, bottom, 15));
  scene.draw(line(left, bottom, right, bottom, 15));
  scene.draw(line(right, bottom, right, top, 15));
  // The upright grid lines ink one pixel in 16 and the level ones below four in 16, which makes
  // ink that a plain majority of pixels would lose to black.
  for (int x = left + 53; x < right; x += 53) scene.draw(line(x, top + 1, x, bottom - 1, 15, 0x0001));
  for (int y = top; y < bottom; y += 44) scene.draw(line(left + 1, y, right - 1, y, 15, 0x3030));
  for (int channel = 0; channel < 2; ++channel) {
    Polyline curve{{}, 15};
    for (int x = left; x <= right; x += 10) {
      // The second curve runs 8 pixels below the first, close enough for both to come near or into
      // the same cells on a small terminal.
      curve.points.push_back({x, 300 + channel * 8 - static_cast<int>(std::lround(90 * std::sin((x - left) / 70.0)))});
    }
    scene.draw(curve);
  }
  scene.draw(Bar{418, 50, 565, 74, 1});
  // The prompt must stay the first text: a test reads layout.texts[0] to check that it stands on
  // the box's blue.
  scene.write(422, 52, "Press 'P' to print", 10);
  scene.write(426, 63, "Press ESC to exit", 10);
  scene.write_large(320, 0, 20, "Battery Test Graph", 15);
  scene.write_large(320, 25, 20, "Two cells, discharge and charge", 15);
  for (const int x : {66, 543}) {
    scene.write(x, 4, "2.0V", 15);
    scene.write(x, 26, "CHAN", 15);
    scene.write(x + 8, 34, x < 100 ? "ONE" : "TWO", 15);
    scene.write(x, 443, "1.0V", 15);
  }
  const std::array<const char*, 4> information = {"fn: cells.vts", "test. date: 06-14-93 09:30",
                                                  "Cells matched within 5 %", "Pack 7 after storage"};
  for (std::size_t i = 0; i < information.size(); ++i) {
    // The lines start at 405, 415, 425 and 435. On 24 rows a terminal row stands for 20 pixels on
    // average, so two of them fall within the height of one row and the layout has to keep them
    // apart.
    scene.write(left + 5, 405 + 10 * static_cast<int>(i), information[i], 15);
  }
  for (int step = 0; step <= 8; ++step) {
    const std::string label = std::to_string(step) + (step == 8 ? "min" : "m");
    // Half of an 8-pixel character is 4, so the label is centred on its mark: "8min" has its mark
    // at 105 + 424 = 529 and starts at 513.
    scene.write(left + 53 * step - 4 * static_cast<int>(label.size()), 455, label, 15);
  }
  // This text lies inside the plot, in the band of heights the curves run through, so it has to
  // replace picture cells.
  scene.write(380, 250, "chan2", 15);
  return scene;
}

struct Terminal {
  int columns, rows;
  SymbolSet symbols;
  TerminalColours colours;
};

std::string name_of(const Terminal& t) {
  return std::to_string(t.columns) + "x" + std::to_string(t.rows) +
         (t.symbols == SymbolSet::braille ? " braille" : " quadrants") +
         (t.colours == TerminalColours::direct ? " 24-bit" : t.colours == TerminalColours::indexed ? " 256" : " 16");
}

// The sizes users open terminals at (tmux's default pane is 80 x 24), in every symbol set and
// colour range.
std::vector<Terminal> terminals() {
  std::vector<Terminal> all;
  // Each size yields three terminals: Braille with 256 and with 24-bit colours, and the quadrants
  // with the basic 16. 81 x 25 is there because its sides do not divide the screen evenly.
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{80, 24}, {120, 45}, {200, 60}, {100, 30}, {81, 25}}) {
    all.push_back({columns, rows, SymbolSet::braille, TerminalColours::indexed});
    all.push_back({columns, rows, SymbolSet::braille, TerminalColours::direct});
    all.push_back({columns, rows, SymbolSet::quadrants, TerminalColours::basic});
  }
  return all;
}

SymbolsTerminal symbols_terminal(const Terminal& t) { return {t.columns, t.rows, t.symbols, t.colours}; }

// The characters of a text as the terminal shows them.
std::vector<std::string> shown_characters(const std::string& text, std::size_t first, std::size_t end) {
  std::vector<std::string> shown;
  for (std::size_t i = first; i < end; ++i) {
    std::string character;
    const auto c = static_cast<unsigned char>(text[i]);
    // Printable ASCII is the same in both codes; the rest, including 127 and the bytes below 32,
    // goes through the code page 437 glyphs. `first` and `end` count bytes of the text, not bytes
    // of UTF-8.
    if (c >= 32 && c < 127) {
      character.push_back(static_cast<char>(c));
    } else {
      console::append_utf8(character, console::cp437_glyph(c));
    }
    shown.push_back(character);
  }
  return shown;
}

// Takes the places from the layout and looks for the characters on the emulated screen at those
// places, so layout and picture must agree. The inner loop over `k` then compares each text with
// the others for order and spacing.
TEST(SymbolsPictureTest, EveryTextIsShownWholeInItsOrderApartFromTheOthers) {
  const Scene scene = graph_scene();
  const std::vector<ScreenText>& texts = scene.layers.texts;
  for (const Terminal& terminal : terminals()) {
    const std::string at = name_of(terminal);
    const SymbolsLayout layout = symbols_layout(scene.layers, symbols_terminal(terminal));
    // An assertion, not an expectation, because the places read below mean something only when the
    // layout fits.
    ASSERT_TRUE(layout.fits) << at;
    EXPECT_LE(layout.columns, terminal.columns) << at;
    EXPECT_LE(layout.rows, terminal.rows) << at;
    Screen screen(terminal.columns, terminal.rows);
    screen.show(symbols_picture(scene.layers, symbols_terminal(terminal)));
    EXPECT_EQ(screen.faults(), "") << at;
    // The picture must leave the cursor at the start of its own last row, even when the terminal
    // has more rows below.
    EXPECT_EQ(screen.cursor_row(), layout.rows) << at;
    EXPECT_EQ(screen.cursor_column(), 1) << at;

    for (std::size_t i = 0; i < texts.size(); ++i) {
      const TextPlace& place = layout.texts[i];
      ASSERT_TRUE(place.shown) << at << " " << texts[i].text;
      // The shown part runs from `first` up to but not including `end`; its length must be that of
      // the whole text, so nothing is cut off.
      ASSERT_EQ(place.end - place.first, texts[i].text.size()) << at << " " << texts[i].text;
      const std::vector<std::string> characters = shown_characters(texts[i].text, place.first, place.end);
      for (std::size_t c = 0; c < characters.size(); ++c) {
        const Screen::Cell& cell = screen.at(place.row + 1, place.column + 1 + static_cast<int>(c));
        EXPECT_EQ(cell.symbol, characters[c]) << at << " " << texts[i].text;
        EXPECT_EQ(nearest_ega(cell.foreground), texts[i].colour) << at << " " << texts[i].text;
        // A stroked font cannot be shown in a cell, so bold is what marks these texts.
        EXPECT_EQ(cell.bold, texts[i].stroked) << at << " " << texts[i].text;
      }
      for (std::size_t k = 0; k < texts.size(); ++k) {
        if (k == i) continue;
        const TextPlace& other = layout.texts[k];
        // Order is judged by the middle of the texts, since their heights differ: 8 pixels for the
        // small font, 20 for the stroked one. Texts with different middles may still share a row.
        const double centre = texts[i].top + texts[i].height / 2.0, other_centre = texts[k].top + texts[k].height / 2.0;
        if (centre < other_centre) {
          EXPECT_LE(place.row, other.row) << at << " " << texts[i].text << " above " << texts[k].text;
        }
        const int end = place.column + static_cast<int>(place.end - place.first);
        const int other_end = other.column + static_cast<int>(other.end - other.first);
        if (place.row == other.row) {
          // `end` is the column after the last character, so the strict comparison demands a blank
          // cell between two texts: one in columns 10 to 13 has end 14, and the next may start at
          // 15 at the earliest.
          EXPECT_TRUE(end < other.column || other_end < place.column)
              << at << " " << texts[i].text << " runs into " << texts[k].text;
        }
      }
    }
    // The prompt is written on the box's blue.
    EXPECT_EQ(nearest_ega(screen.at(layout.texts[0].row + 1, layout.texts[0].column + 1).background), 1) << at;
  }
}

// Compares in two directions: first each dot outside the texts with the reduced picture, then each
// ink pixel of the source with the dot it maps to. The second does not depend on the reduction
// being right.
TEST(SymbolsPictureTest, EveryInkPixelShowsAsADotInItsColour) {
  const Scene scene = graph_scene();
  const Raster& graphics = scene.layers.graphics;
  for (const Terminal& terminal : terminals()) {
    const std::string at = name_of(terminal);
    const SymbolsLayout layout = symbols_layout(scene.layers, symbols_terminal(terminal));
    ASSERT_TRUE(layout.fits) << at;
    const int down = dots_down(terminal.symbols);
    ASSERT_EQ(layout.dots.width, layout.columns * 2) << at;
    ASSERT_EQ(layout.dots.height, layout.rows * down) << at;
    // The rows of dots may be spaced unevenly, but they must never run backwards, or parts of the
    // picture would change places.
    EXPECT_TRUE(std::is_sorted(layout.dots.row_of.begin(), layout.dots.row_of.end())) << at;
    Screen screen(terminal.columns, terminal.rows);
    screen.show(symbols_picture(scene.layers, symbols_terminal(terminal)));

    // The expected dots come from the same reduction functions and the layout's own mapping, so
    // the comparison below is about how dots become symbols and colours. The reductions themselves
    // are tested further down.
    ReducedPicture expected = ink_preserving_reduction(graphics, layout.dots, &scene.layers.patterned);
    if (terminal.symbols == SymbolSet::braille) {
      one_ink_a_cell(expected, 2, down);
    } else {
      two_colours_a_cell(expected, 2, down);
    }
    std::vector<bool> text_cell(static_cast<std::size_t>(layout.columns * layout.rows), false);
    for (const TextPlace& place : layout.texts) {
      for (std::size_t c = place.first; c < place.end; ++c) {
        // Character `c` of the text stands c - place.first cells to the right of the place,
        // because the shown part may start after the text's first byte.
        text_cell[static_cast<std::size_t>(place.row * layout.columns + place.column) + c - place.first] = true;
      }
    }
    // Asks the layout, not the symbol, whether a text covers the dot. A space inside a text would
    // otherwise pass for a picture cell without ink.
    auto shown_dot = [&](int x, int y) {
      return text_cell[static_cast<std::size_t>(y / down * layout.columns + x / 2)] ? -2
                                                                                    : shown_colour(screen, x, y, terminal.symbols);
    };
    int symbols = 0;
    for (int y = 0; y < layout.dots.height; ++y) {
      for (int x = 0; x < layout.dots.width; ++x) {
        const int shown = shown_dot(x, y);
        if (shown == -2) continue;
        ASSERT_EQ(shown, expected.at(x, y)) << at << " dot " << x << "," << y;
        symbols += shown != 0;
        // Braille's ink is its dots: every cell of the picture has the black background.
        if (terminal.symbols == SymbolSet::braille) {
          ASSERT_EQ(screen.at(y / down + 1, x / 2 + 1).background, 0) << at << " cell of dot " << x << "," << y;
        }
      }
    }
    // Guards against a picture that agrees only because it is empty or nearly so: there must be
    // more ink dots than columns.
    EXPECT_GT(symbols, layout.columns) << at;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (graphics.at(x, y) == 0) continue;
        const int shown =
            shown_dot(layout.dots.column_of[static_cast<std::size_t>(x)], layout.dots.row_of[static_cast<std::size_t>(y)]);
        // A dot under a text gives -2 and passes, since a text may hide ink; only a black dot
        // means that the ink was lost.
        ASSERT_NE(shown, 0) << at << " ink pixel " << x << "," << y;
      }
    }
  }
}

// A Braille cell whose dots are all ink is U+28FF in the ink's colour on black, never a blank on
// the ink's colour (which reads as a cursor among the dots): in a filled box, and where two curves
// meet with no black between them, in the weightier ink.
TEST(SymbolsPictureTest, AFullBrailleCellIsTheFullSymbolInItsInksColourOnBlack) {
  struct Case {
    const char* name;
    std::vector<Primitive> primitives;
    int x, y;  // a pixel of the full cell
    int colour;
  };
  // In "two inks meeting" the boxes touch between pixels 323 and 324. With an even 8 pixels to
  // each of 80 columns, one cell takes pixels 320 to 327 and has one ink in its left dots and the
  // other in its right, with no black at all.
  const std::vector<Case> cases = {
      {"a filled box", {Bar{100, 100, 300, 200, 1}}, 200, 150, 1},
      {"white ink", {Bar{100, 100, 300, 200, 15}}, 200, 150, 15},
      {"two inks meeting", {Bar{0, 0, 323, 479, 15}, Bar{324, 0, 639, 479, 14}, Bar{0, 240, 639, 479, 15}}, 325, 100, 14},
      {"a wide band over a box, the weightier ink", {Bar{100, 100, 300, 200, 1}, Bar{100, 138, 300, 153, 12}}, 200, 150,
       12},
  };
  for (const Case& c : cases) {
    for (const TerminalColours colours : {TerminalColours::indexed, TerminalColours::direct}) {
      Scene scene;
      for (const Primitive& primitive : c.primitives) scene.draw(primitive);
      const SymbolsTerminal terminal{80, 24, SymbolSet::braille, colours};
      const SymbolsLayout layout = symbols_layout(scene.layers, terminal);
      ASSERT_TRUE(layout.fits) << c.name;
      Screen screen(80, 24);
      screen.show(symbols_picture(scene.layers, terminal));
      EXPECT_EQ(screen.faults(), "") << c.name;
      // The layout maps the pixel to a dot; 4 dots down and 2 across make a Braille cell, and the
      // screen counts from 1.
      const Screen::Cell& cell = screen.at(layout.dots.row_of[static_cast<std::size_t>(c.y)] / 4 + 1,
                                           layout.dots.column_of[static_cast<std::size_t>(c.x)] / 2 + 1);
      // The symbol itself is compared because shown_colour gives the same answer for a full symbol
      // in the ink's colour and for a blank on that colour.
      EXPECT_EQ(code_point(cell.symbol), U'\u28FF') << c.name;
      EXPECT_EQ(nearest_ega(cell.foreground), c.colour) << c.name;
      EXPECT_EQ(cell.background, 0) << c.name;
    }
  }
}

TEST(SymbolsPictureTest, PatternedLinesAreDrawnFaintUnderTheSolidOnes) {
  struct Case {
    int colour;
    int faint;
  };
  // The faint colour of a bright one is its dark partner, 8 lower: 10 becomes 2. White 15 and
  // light grey 7 both become dark grey 8, and a colour that is dark already, such as 4, stays.
  for (const Case c : {Case{15, 8}, Case{7, 8}, Case{10, 2}, Case{4, 4}}) {
    Scene scene;
    scene.draw(line(0, 200, 639, 200, c.colour, 0x3030));
    scene.draw(line(320, 0, 320, 479, 14));
    const SymbolsTerminal terminal{80, 24, SymbolSet::braille, TerminalColours::direct};
    const SymbolsLayout layout = symbols_layout(scene.layers, terminal);
    Screen screen(80, 24);
    screen.show(symbols_picture(scene.layers, terminal));
    // The row of dots that holds the patterned line. Pixel 98 is used to read it because 98 - 96 =
    // 2 is an inked place of the pattern and lies well away from the solid line at 320.
    const int dot_y = layout.dots.row_of[200];
    // The pattern inks pixels 2, 3, 10 and 11 of every 16.
    EXPECT_EQ(shown_colour(screen, layout.dots.column_of[98], dot_y, SymbolSet::braille), c.faint) << c.colour;
    // Where the two lines cross, the solid one's colour must win; the next check reads the same
    // line away from the crossing.
    EXPECT_EQ(shown_colour(screen, layout.dots.column_of[320], dot_y, SymbolSet::braille), 14) << c.colour;
    EXPECT_EQ(shown_colour(screen, layout.dots.column_of[320], layout.dots.row_of[100], SymbolSet::braille), 14);
  }
}

TEST(SymbolsPictureTest, ALabelSharesTheRowOfTheLineItEndsAndTextsAcrossItKeepOff) {
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{80, 24}, {120, 45}}) {
    Scene scene;
    // The line covers pixels 98 to 541. The first label ends at 97 and the second starts at 543,
    // so both stand beside its ends, while the two other texts lie within its length.
    scene.draw(line(98, 447, 541, 447, 15));
    scene.write(66, 443, "1.0V", 15);
    scene.write(543, 443, "1.0V", 15);
    scene.write(110, 437, "Pack 7 after storage", 15);
    scene.write(101, 455, "0m", 15);
    const SymbolsTerminal terminal{columns, rows, SymbolSet::braille, TerminalColours::indexed};
    const SymbolsLayout layout = symbols_layout(scene.layers, terminal);
    ASSERT_TRUE(layout.fits);
    const int line_row = layout.dots.row_of[447] / 4;
    EXPECT_EQ(layout.texts[0].row, line_row) << columns;
    EXPECT_EQ(layout.texts[1].row, line_row) << columns;
    // The middles lie at 441 and 459 and the line at 447. With an even 20 pixels a row on 24 rows
    // all three would fall into row 22, so the layout has to move these texts off the line's row.
    EXPECT_LT(layout.texts[2].row, line_row) << columns;
    EXPECT_GT(layout.texts[3].row, line_row) << columns;
    Screen screen(columns, rows);
    screen.show(symbols_picture(scene.layers, terminal));
    // Pixel 300 is past the end of the longer text, at 110 + 20 * 8 = 270, so the line itself must
    // show there.
    EXPECT_EQ(shown_colour(screen, layout.dots.column_of[300], layout.dots.row_of[447], SymbolSet::braille), 15);
  }
}

// When the layout does not fit, the picture is a message in the first row and the other rows stay
// unwritten, unlike a picture that fits, which paints the whole terminal.
TEST(SymbolsPictureTest, ATerminalTooSmallForTheTextsSaysSoInOneLine) {
  const Scene scene = graph_scene();
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{40, 11}, {80, 10}, {30, 40}, {3, 2}}) {
    const SymbolsTerminal terminal{columns, rows, SymbolSet::braille, TerminalColours::indexed};
    EXPECT_FALSE(symbols_layout(scene.layers, terminal).fits) << columns << "x" << rows;
    Screen screen(columns, rows);
    screen.show(symbols_picture(scene.layers, terminal));
    EXPECT_EQ(screen.faults(), "") << columns << "x" << rows;
    EXPECT_EQ(screen.last_written_row(), 1) << columns << "x" << rows;
    std::string first_row;
    for (int column = 1; column <= columns; ++column) first_row += screen.at(1, column).symbol;
    // The message is cut to the terminal's width, so on 3 columns only its first three characters
    // are expected.
    const std::string expected(kTerminalTooSmall.substr(0, static_cast<std::size_t>(columns)));
    EXPECT_EQ(first_row.substr(0, expected.size()), expected);
  }
  // With no cell to write in, only the reset of the attributes is left.
  EXPECT_EQ(symbols_picture(scene.layers, {0, 0, SymbolSet::braille, TerminalColours::indexed}), "\x1b[0m");
}

TEST(SymbolsPictureTest, TextIsCodePage437AndShowsWhatTheScreenShows) {
  struct Case {
    const char* name;
    ScreenText text;
    std::vector<std::string> shown;
  };
  // The first text has 9 bytes and must take 9 cells, although its glyphs take up to three bytes
  // each in UTF-8. The second starts at 600 with 8 pixels a character, so (640 - 600) / 8 = 5
  // characters are on the screen. The third is 24 pixels a character, yet each takes a single
  // cell.
  const std::vector<Case> cases = {
      {"code page 437", {40, 100, 72, 8, "\x82t\xE9 25\xF8\xB0\x01", 10, false},
       {"é", "t", "Θ", " ", "2", "5", "°", "░", "☺"}},
      {"partly off the screen's right edge", {600, 400, 128, 8, "0123456789ABCDEF", 15, false},
       {"0", "1", "2", "3", "4"}},
      {"magnified", {320, 200, 72, 24, "Big", 12, false}, {"B", "i", "g"}},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.layers.texts.push_back(c.text);
    const SymbolsTerminal terminal{80, 24, SymbolSet::braille, TerminalColours::direct};
    const SymbolsLayout layout = symbols_layout(scene.layers, terminal);
    ASSERT_TRUE(layout.fits) << c.name;
    const TextPlace& place = layout.texts[0];
    Screen screen(80, 24);
    screen.show(symbols_picture(scene.layers, terminal));
    EXPECT_EQ(screen.faults(), "") << c.name;
    ASSERT_EQ(place.end - place.first, c.shown.size()) << c.name;
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      const Screen::Cell& cell = screen.at(place.row + 1, place.column + 1 + static_cast<int>(i));
      EXPECT_EQ(cell.symbol, c.shown[i]) << c.name << " character " << i;
      // With 24-bit colours the exact RGB of the palette is expected, so nearest_ega is not
      // needed.
      EXPECT_EQ(cell.foreground, kEgaPalette[static_cast<std::size_t>(c.text.colour)]) << c.name;
    }
  }
}

// Every cell of the terminal is painted, black around the picture, so that the VGA screen's black
// with its white texts and frame stands on a light terminal theme as on a dark one.
TEST(SymbolsPictureTest, TheWholeTerminalIsPaintedBlackAroundThePicture) {
  const Scene scene = graph_scene();
  for (const Terminal& terminal : terminals()) {
    const std::string at = name_of(terminal);
    const SymbolsLayout layout = symbols_layout(scene.layers, symbols_terminal(terminal));
    ASSERT_TRUE(layout.fits) << at;
    Screen screen(terminal.columns, terminal.rows);
    screen.show(symbols_picture(scene.layers, symbols_terminal(terminal)));
    // Painting includes the last column and the last row, so this also shows that filling the
    // bottom right cell neither wraps nor scrolls the screen.
    EXPECT_EQ(screen.faults(), "") << at;
    EXPECT_EQ(unpainted_cells(screen, layout.columns, layout.rows), "") << at;
  }
}

// However large the terminal says it is, the picture has no more cells than the screen has
// pixels for their dots, and it is the same picture; the terminal is painted as far as the
// largest screens hold one, so that the bytes stay bounded.
TEST(SymbolsPictureTest, AHugeTerminalGetsThePictureTheScreenFills) {
  const Scene scene = graph_scene();
  for (const SymbolSet symbols : {SymbolSet::braille, SymbolSet::quadrants}) {
    // The size at which each dot is one pixel: 640 / 2 = 320 columns, and 480 / 4 = 120 rows for
    // Braille or 480 / 2 = 240 for the quadrants.
    const SymbolsTerminal largest{320, 480 / dots_down(symbols), symbols, TerminalColours::indexed};
    const SymbolsLayout largest_layout = symbols_layout(scene.layers, largest);
    Screen picture(largest.columns, largest.rows);
    picture.show(symbols_picture(scene.layers, largest));
    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{320, 2000}, {3000, 1000}, {65535, 65535}}) {
      const std::string at = std::to_string(columns) + "x" + std::to_string(rows);
      const SymbolsTerminal terminal{columns, rows, symbols, TerminalColours::indexed};
      const SymbolsLayout layout = symbols_layout(scene.layers, terminal);
      EXPECT_EQ(layout.columns, largest_layout.columns) << at;
      EXPECT_EQ(layout.rows, largest_layout.rows) << at;
      // The emulated screen is only as large as the painted part. At 65535 x 65535 the number of
      // cells would overflow the int product in Screen's constructor.
      Screen screen(std::min(columns, kMostPaintedColumns), std::min(rows, kMostPaintedRows));
      screen.show(symbols_picture(scene.layers, terminal));
      EXPECT_EQ(screen.faults(), "") << at;
      EXPECT_EQ(unpainted_cells(screen, layout.columns, layout.rows), "") << at;
      for (int row = 1; row <= largest.rows; ++row) {
        for (int column = 1; column <= largest.columns; ++column) {
          const Screen::Cell &shown = screen.at(row, column), &expected = picture.at(row, column);
          ASSERT_TRUE(shown.symbol == expected.symbol && shown.foreground == expected.foreground &&
                      shown.background == expected.background)
              << at << " cell " << row << "," << column;
        }
      }
    }
  }
}

// Draws shapes in single colours and checks the reduced picture both ways: each ink pixel must
// give its colour to its target pixel, and a target pixel without ink below it must stay black.
TEST(SymbolsReductionTest, ReductionKeepsEveryLineAndDotOfInk) {
  struct Shape {
    const char* name;
    std::vector<Primitive> primitives;
  };
  std::vector<Shape> shapes;
  // At a width of 128 a target column takes 5 source columns, so the five offsets put a line at
  // each position within it: 100 to 104 all fall into column 20.
  for (int offset = 0; offset < 5; ++offset) {
    shapes.push_back({"horizontal", {line(3, 100 + offset, 600, 100 + offset, 15)}});
    shapes.push_back({"vertical", {line(100 + offset, 3, 100 + offset, 470, 12)}});
    shapes.push_back({"diagonal", {line(offset, 0, 479 + offset, 479, 10)}});
    shapes.push_back({"shallow", {line(0, 300 + offset, 639, 310 + offset, 9)}});
    shapes.push_back({"dots", {Bar{offset, offset, offset, offset, 13}, Bar{639 - offset, 479, 639 - offset, 479, 7},
                               Bar{321 + offset, 17, 321 + offset, 17, 1}}});
  }
  // 214 does not divide 640, so there the target columns are not all equally wide.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{128, 48}, {214, 80}, {64, 24}, {160, 96}}) {
    for (const Shape& shape : shapes) {
      Raster frame(kWidth, kHeight);
      for (const Primitive& primitive : shape.primitives) frame.draw(primitive);
      const ReducedPicture picture = ink_preserving_reduction(frame, width, height);
      ASSERT_EQ(picture.width, width);
      ASSERT_EQ(picture.height, height);
      std::vector<bool> has_ink(static_cast<std::size_t>(width * height), false);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          if (!frame.at(x, y)) continue;
          // The test works out the mapping on its own, rounding down: at a width of 128, pixel 639
          // goes to 639 * 128 / 640 = 127, the last column.
          const int target_x = x * width / kWidth, target_y = y * height / kHeight;
          has_ink[picture.index(target_x, target_y)] = true;
          // The colours can be compared exactly because different colours never meet in one target
          // pixel: the three dots of "dots" lie far apart.
          EXPECT_EQ(picture.at(target_x, target_y), frame.at(x, y))
              << shape.name << " pixel " << x << "," << y << " at " << width << "x" << height;
        }
      }
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          if (!has_ink[picture.index(x, y)]) {
            EXPECT_EQ(picture.at(x, y), 0) << shape.name << " " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(SymbolsReductionTest, ReducedPixelTakesTheMostFrequentInkColour) {
  struct Case {
    const char* name;
    std::array<int, 4> source;  // the 2 x 2 source pixels of one target pixel
    int colour;
    int weight;
  };
  // Black counts only when there is no ink: {12, 0, 9, 0} has two black pixels, but 12 and 9 tie
  // with one each and the lower number 9 wins. The weight is the number of source pixels in the
  // winning colour, so {4, 1, 1, 0} gives colour 1 with weight 2.
  const std::vector<Case> cases = {
      {"black majority loses to one ink pixel", {0, 0, 0, 14}, 14, 1},
      {"the most frequent ink", {4, 1, 1, 0}, 1, 2},
      {"of equals the lower number", {12, 0, 9, 0}, 9, 1},
      {"all one colour", {7, 7, 7, 7}, 7, 4},
      {"all black", {0, 0, 0, 0}, 0, 4},
  };
  for (const Case& c : cases) {
    Raster frame(kWidth, kHeight);
    // Target pixel (5, 3) of 320 x 240 covers source pixels (10..11, 6..7).
    for (int i = 0; i < 4; ++i) frame.plot(10 + i % 2, 6 + i / 2, c.source[i]);
    const ReducedPicture picture = ink_preserving_reduction(frame, 320, 240);
    EXPECT_EQ(picture.at(5, 3), c.colour) << c.name;
    EXPECT_EQ(picture.weights[picture.index(5, 3)], c.weight) << c.name;
  }
}

// Two colours a cell for the quadrants, which show a foreground and a background colour; black and
// one ink for Braille, whose dots stand on black in one colour.
TEST(SymbolsReductionTest, CellOfMoreColoursThanItsSymbolShowsKeepsItsInk) {
  struct Case {
    const char* name;
    bool one_ink;
    int cell_height;
    std::vector<int> colours;  // row by row, two a row
    std::vector<int> weights;
    std::vector<int> expected;
  };
  // Weights are summed by colour over the cell. In the crossing without black, 15 has 2 + 2 + 2 =
  // 6 and 14 has 5 * 3 = 15, so all dots become 14. With two colours and no black, {2, 14, 1, 2}
  // weighs 8 for 2, 2 for 14 and 1 for 1, so the 1 gives way to 2. Where there is black it stays
  // as it is, and the weaker inks turn into the strongest ink.
  const std::vector<Case> cases = {
      {"two colours stay", false, 2, {0, 14, 0, 14}, {4, 1, 4, 1}, {0, 14, 0, 14}},
      {"black and the weightiest ink stay", false, 2, {0, 14, 1, 0}, {4, 3, 1, 4}, {0, 14, 14, 0}},
      {"no black: the two weightiest inks stay", false, 2, {2, 14, 1, 2}, {4, 2, 1, 4}, {2, 14, 2, 2}},
      {"four colours", false, 2, {0, 4, 9, 10}, {1, 1, 2, 1}, {0, 9, 9, 9}},
      {"a Braille cell", false, 4, {0, 4, 9, 0, 0, 10, 9, 0}, {1, 1, 2, 1, 1, 1, 2, 1}, {0, 9, 9, 0, 0, 9, 9, 0}},
      {"one ink: black and an ink stay", true, 4, {0, 14, 0, 14, 0, 14, 0, 0}, {4, 1, 4, 1, 4, 1, 4, 4},
       {0, 14, 0, 14, 0, 14, 0, 0}},
      {"one ink: black and the weightiest ink stay", true, 4, {0, 14, 1, 0, 0, 1, 14, 0}, {4, 3, 1, 4, 4, 1, 1, 4},
       {0, 14, 14, 0, 0, 14, 14, 0}},
      {"one ink: a crossing without black takes the weightiest ink", true, 4, {15, 14, 14, 15, 15, 14, 14, 14},
       {2, 3, 3, 2, 2, 3, 3, 3}, {14, 14, 14, 14, 14, 14, 14, 14}},
      {"one ink: a cell of one ink stays", true, 4, {9, 9, 9, 9, 9, 9, 9, 9}, {4, 4, 4, 4, 4, 4, 4, 4},
       {9, 9, 9, 9, 9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    // The picture is exactly one cell, 2 dots wide, so the result depends on no neighbour.
    ReducedPicture picture{2, c.cell_height, {}, {}};
    for (std::size_t i = 0; i < c.colours.size(); ++i) {
      picture.colours.push_back(static_cast<std::uint8_t>(c.colours[i]));
      picture.weights.push_back(c.weights[i]);
    }
    if (c.one_ink) {
      one_ink_a_cell(picture, 2, c.cell_height);
    } else {
      two_colours_a_cell(picture, 2, c.cell_height);
    }
    for (std::size_t i = 0; i < c.colours.size(); ++i) {
      EXPECT_EQ(picture.colours[i], c.expected[i]) << c.name << " pixel " << i;
    }
  }
}

}  // namespace
