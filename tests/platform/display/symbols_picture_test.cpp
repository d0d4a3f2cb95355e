#include "symbols_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "presenter.h"
#include "symbols_reduction.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
// A terminal cell's colour before any SGR sets one.
constexpr std::int64_t kDefaultColour = -1;

// The RGB of 256-colour index `index`: the basic 16 as the EGA colours in the terminal's order,
// then the 6 x 6 x 6 cube and the grey ramp.
std::int64_t indexed_rgb(int index) {
  static constexpr std::array<int, 16> kBasicToEga = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  static constexpr std::array<int, 6> kLevels = {0, 95, 135, 175, 215, 255};
  if (index < 16) return kEgaPalette[kBasicToEga[index]];
  if (index < 232) {
    const int cube = index - 16;
    return kLevels[cube / 36] << 16 | kLevels[cube / 6 % 6] << 8 | kLevels[cube % 6];
  }
  const int grey = 8 + 10 * (index - 232);
  return grey << 16 | grey << 8 | grey;
}

// The EGA colour number nearest to `rgb`; -1 for the terminal's default colour.
int nearest_ega(std::int64_t rgb) {
  if (rgb == kDefaultColour) return -1;
  int best = 0;
  long best_distance = -1;
  for (int colour = 0; colour < 16; ++colour) {
    long distance = 0;
    for (int shift : {16, 8, 0}) {
      const long difference = (rgb >> shift & 0xFF) - (kEgaPalette[colour] >> shift & 0xFF);
      distance += difference * difference;
    }
    if (best_distance < 0 || distance < best_distance) best = colour, best_distance = distance;
  }
  return best;
}

// A terminal screen that takes the picture's bytes: cursor positioning, SGR colours and UTF-8
// characters. It records what every cell shows, and as faults anything that would scroll the
// screen, wrap past the right edge or that it does not know.
class Screen {
 public:
  struct Cell {
    std::string symbol = " ";
    std::int64_t foreground = kDefaultColour;
    std::int64_t background = kDefaultColour;
    bool written = false;
  };

  Screen(int columns, int rows) : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

  void show(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        i = control_sequence(bytes, i);
      } else if (c == '\n') {
        if (row_ == rows_) fault("line end on the last row scrolls");
        row_ = std::min(row_ + 1, rows_);
        wrap_pending_ = false;
        ++i;
      } else if (c < 0x20 || c == 0x7F) {
        fault("control byte " + std::to_string(c));
        ++i;
      } else {
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        put(bytes.substr(i, length));
        i += length;
      }
    }
  }

  const Cell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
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

  std::size_t control_sequence(const std::string& bytes, std::size_t start) {
    if (start + 1 >= bytes.size() || bytes[start + 1] != '[') {
      fault("escape without CSI");
      return start + 1;
    }
    std::vector<int> parameters{0};
    std::size_t i = start + 2;
    for (; i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';'); ++i) {
      if (bytes[i] == ';') {
        parameters.push_back(0);
      } else {
        parameters.back() = parameters.back() * 10 + (bytes[i] - '0');
      }
    }
    if (i >= bytes.size()) {
      fault("unfinished CSI");
      return i;
    }
    if (bytes[i] == 'H') {
      const int row = parameters[0] ? parameters[0] : 1;
      const int column = parameters.size() > 1 && parameters[1] ? parameters[1] : 1;
      if (row > rows_ || column > columns_) fault("cursor off the screen");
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

  void select_graphic_rendition(const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int code = p[i];
      if (code == 0) {
        foreground_ = background_ = kDefaultColour;
        reverse_ = false;
      } else if (code == 7) {
        reverse_ = true;
      } else if (code == 27) {
        reverse_ = false;
      } else if ((code == 38 || code == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (code == 38 ? foreground_ : background_) = indexed_rgb(p[i + 2]);
        i += 2;
      } else if ((code == 38 || code == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        (code == 38 ? foreground_ : background_) = p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4];
        i += 4;
      } else if (code >= 30 && code <= 37) {
        foreground_ = indexed_rgb(code - 30);
      } else if (code >= 90 && code <= 97) {
        foreground_ = indexed_rgb(code - 90 + 8);
      } else if (code >= 40 && code <= 47) {
        background_ = indexed_rgb(code - 40);
      } else if (code >= 100 && code <= 107) {
        background_ = indexed_rgb(code - 100 + 8);
      } else if (code == 39 || code == 49) {
        (code == 39 ? foreground_ : background_) = kDefaultColour;
      } else {
        fault("unknown SGR " + std::to_string(code));
      }
    }
  }

  void put(const std::string& symbol) {
    if (wrap_pending_) {
      fault("text runs past the right edge");
      return;
    }
    Cell& cell = cells_[static_cast<std::size_t>((row_ - 1) * columns_ + column_ - 1)];
    cell = {symbol, reverse_ ? background_ : foreground_, reverse_ ? foreground_ : background_, true};
    if (column_ == columns_) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }

  int columns_, rows_;
  std::vector<Cell> cells_;
  int row_ = 1, column_ = 1;
  bool wrap_pending_ = false;
  std::int64_t foreground_ = kDefaultColour, background_ = kDefaultColour;
  bool reverse_ = false;
  std::string faults_;
};

// Which quadrants a symbol covers: bit 0 top left, 1 top right, 2 bottom left, 3 bottom right.
const std::map<std::string, int>& quadrant_symbols() {
  static const std::map<std::string, int> kSymbols = {
      {" ", 0},       {"\u2598", 1},  {"\u259D", 2},  {"\u2580", 3},  {"\u2596", 4}, {"\u258C", 5},
      {"\u259E", 6},  {"\u259B", 7},  {"\u2597", 8},  {"\u259A", 9},  {"\u2590", 10}, {"\u259C", 11},
      {"\u2584", 12}, {"\u2599", 13}, {"\u259F", 14}, {"\u2588", 15},
  };
  return kSymbols;
}

// The EGA colour the screen shows at pixel (x, y) of the picture in quadrants (2 x 2 a cell);
// -1 where the cell holds no quadrant symbol or shows the default colour.
int shown_colour(const Screen& screen, int x, int y) {
  const Screen::Cell& cell = screen.at(y / 2 + 1, x / 2 + 1);
  const auto symbol = quadrant_symbols().find(cell.symbol);
  if (symbol == quadrant_symbols().end()) return -1;
  const bool covered = symbol->second & (1 << ((y % 2) * 2 + x % 2));
  return nearest_ega(covered ? cell.foreground : cell.background);
}

struct Box {
  int left, top, right, bottom;  // right and bottom excluded
  bool touches(int x1, int y1, int x2, int y2) const { return x1 < right && x2 > left && y1 < bottom && y2 > top; }
};

Box text_box(const ScreenText& text) {
  const int size = 8 * text.magnification;
  return {text.x, text.y, text.x + size * static_cast<int>(text.text.size()), text.y + size};
}

// A frame and its texts, both as drawn into the frame and as the framebuffer's texts.
struct Scene {
  Raster frame{kWidth, kHeight};
  std::vector<ScreenText> texts;

  void write(int x, int y, const std::string& text, int colour, int magnification = 1) {
    frame.draw(BitmapText{x, y, magnification, text, colour});
    texts.push_back({x, y, magnification, text, colour});
  }
};

Segment line(int x1, int y1, int x2, int y2, int colour) { return {x1, y1, x2, y2, 0xFFFF, 1, colour}; }

// A graph: a 1-pixel frame round the screen, a 1-pixel curve, single dots, a filled bar, a prompt.
Scene graph_scene() {
  Scene scene;
  scene.frame.draw(line(0, 0, 639, 0, 15));
  scene.frame.draw(line(639, 0, 639, 479, 15));
  scene.frame.draw(line(639, 479, 0, 479, 15));
  scene.frame.draw(line(0, 479, 0, 0, 15));
  Polyline curve{{}, 14};
  for (int x = 20; x <= 620; x += 5) {
    curve.points.push_back({x, 240 - static_cast<int>(std::lround(150 * std::sin(x / 60.0)))});
  }
  scene.frame.draw(curve);
  scene.frame.draw(line(10, 240, 630, 240, 1));  // the axis the curve crosses: cells of three colours
  scene.frame.plot(333, 111, 13);
  scene.frame.plot(77, 401, 9);
  scene.frame.draw(Bar{500, 400, 560, 440, 2});
  scene.write(200, 440, "Press 'P' to print", 14);
  return scene;
}

// Where the picture puts a text: its row and column, from 1.
struct Place {
  int row, column;
};
Place place_of(const ScreenText& text, CellSize cells) {
  return {text.y * cells.rows / kHeight + 1, text.x * cells.columns / kWidth + 1};
}

TEST(SymbolsPictureTest, PictureKeepsTheScreensShapeAsLargeAsFits) {
  struct Case {
    int columns, rows;
    CellSize expected;
  };
  const std::vector<Case> cases = {
      {80, 24, {64, 24}}, {120, 40, {107, 40}}, {40, 12, {32, 12}},
      {200, 24, {64, 24}},  // the rows limit it
      {40, 40, {40, 15}},   // the columns limit it
      {1, 1, {1, 1}},
  };
  for (const Case& c : cases) {
    const CellSize cells = picture_cells(c.columns, c.rows);
    EXPECT_EQ(cells.columns, c.expected.columns) << c.columns << "x" << c.rows;
    EXPECT_EQ(cells.rows, c.expected.rows) << c.columns << "x" << c.rows;
  }
}

TEST(SymbolsPictureTest, ReductionKeepsEveryLineAndDotOfInk) {
  struct Shape {
    const char* name;
    std::vector<Primitive> primitives;
  };
  std::vector<Shape> shapes;
  for (int offset = 0; offset < 5; ++offset) {
    shapes.push_back({"horizontal", {line(3, 100 + offset, 600, 100 + offset, 15)}});
    shapes.push_back({"vertical", {line(100 + offset, 3, 100 + offset, 470, 12)}});
    shapes.push_back({"diagonal", {line(offset, 0, 479 + offset, 479, 10)}});
    shapes.push_back({"shallow", {line(0, 300 + offset, 639, 310 + offset, 9)}});
    shapes.push_back({"dots", {Bar{offset, offset, offset, offset, 13}, Bar{639 - offset, 479, 639 - offset, 479, 7},
                               Bar{321 + offset, 17, 321 + offset, 17, 1}}});
  }
  for (const CellSize cells : {CellSize{64, 24}, CellSize{107, 40}, CellSize{32, 12}}) {
    const int width = cells.columns * 2, height = cells.rows * 2;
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
          const int target_x = x * width / kWidth, target_y = y * height / kHeight;
          has_ink[picture.index(target_x, target_y)] = true;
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

TEST(SymbolsPictureTest, ReducedPixelTakesTheMostFrequentInkColour) {
  struct Case {
    const char* name;
    std::array<int, 4> source;  // the 2 x 2 source pixels of one target pixel
    int colour;
    int weight;
  };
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

TEST(SymbolsPictureTest, CellOfMoreThanTwoColoursKeepsItsInk) {
  struct Case {
    const char* name;
    std::array<int, 4> colours;  // top left, top right, bottom left, bottom right
    std::array<int, 4> weights;
    std::array<int, 4> expected;
  };
  const std::vector<Case> cases = {
      {"two colours stay", {0, 14, 0, 14}, {4, 1, 4, 1}, {0, 14, 0, 14}},
      {"black and the weightiest ink stay", {0, 14, 1, 0}, {4, 3, 1, 4}, {0, 14, 14, 0}},
      {"no black: the two weightiest inks stay", {2, 14, 1, 2}, {4, 2, 1, 4}, {2, 14, 2, 2}},
      {"four colours", {0, 4, 9, 10}, {1, 1, 2, 1}, {0, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    ReducedPicture picture{2, 2, {}, {}};
    for (int i = 0; i < 4; ++i) {
      picture.colours.push_back(static_cast<std::uint8_t>(c.colours[i]));
      picture.weights.push_back(c.weights[i]);
    }
    two_colours_a_cell(picture);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(picture.colours[i], c.expected[i]) << c.name << " pixel " << i;
  }
}

TEST(SymbolsPictureTest, GraphShowsEveryInkPixelAndItsTextOnTheTerminal) {
  const Scene scene = graph_scene();
  const ScreenText& prompt = scene.texts[0];
  const Box prompt_box = text_box(prompt);
  for (const bool true_colour : {false, true}) {
    const std::vector<std::pair<int, int>> sizes = {{80, 24}, {120, 40}, {40, 12}, {200, 30}, {50, 40}};
    for (const auto& [columns, rows] : sizes) {
      const std::string at = std::to_string(columns) + "x" + std::to_string(rows) + (true_colour ? " true" : " 256");
      const std::string bytes = symbols_picture(scene.frame, scene.texts, columns, rows, true_colour);
      Screen screen(columns, rows);
      screen.show(bytes);
      EXPECT_EQ(screen.faults(), "") << at;
      const CellSize cells = picture_cells(columns, rows);
      EXPECT_EQ(screen.last_written_row(), cells.rows) << at;
      EXPECT_EQ(screen.cursor_row(), cells.rows) << at;
      EXPECT_EQ(screen.cursor_column(), 1) << at;
      EXPECT_TRUE(bytes.ends_with("\x1b[0m")) << at;

      // The prompt as terminal text, yellow on the black of the graph.
      const Place place = place_of(prompt, cells);
      for (std::size_t i = 0; i < prompt.text.size(); ++i) {
        const Screen::Cell& cell = screen.at(place.row, place.column + static_cast<int>(i));
        EXPECT_EQ(cell.symbol, std::string(1, prompt.text[i])) << at << " character " << i;
        EXPECT_EQ(nearest_ega(cell.foreground), 14) << at;
        EXPECT_EQ(nearest_ega(cell.background), 0) << at;
      }

      // Every other pixel of the reduced picture is on the screen in its colour, and every ink
      // pixel of the frame shows as ink.
      const int width = cells.columns * 2, height = cells.rows * 2;
      ReducedPicture expected = ink_preserving_reduction(scene.frame, width, height);
      two_colours_a_cell(expected);
      auto near_text = [&](int x, int y) {
        const int cell_x = x / 2, cell_y = y / 2;
        const bool text_cell = cell_y + 1 == place.row && cell_x + 1 >= place.column &&
                               cell_x + 1 < place.column + static_cast<int>(prompt.text.size());
        return text_cell || prompt_box.touches(cell_x * kWidth / cells.columns, cell_y * kHeight / cells.rows,
                                               (cell_x + 1) * kWidth / cells.columns + 1,
                                               (cell_y + 1) * kHeight / cells.rows + 1);
      };
      int symbols = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          if (near_text(x, y)) continue;
          EXPECT_EQ(shown_colour(screen, x, y), expected.at(x, y)) << at << " pixel " << x << "," << y;
          if (screen.at(y / 2 + 1, x / 2 + 1).symbol != " ") ++symbols;
        }
      }
      EXPECT_GT(symbols, 0) << at;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const int target_x = x * width / kWidth, target_y = y * height / kHeight;
          if (!scene.frame.at(x, y) || near_text(target_x, target_y)) continue;
          EXPECT_NE(shown_colour(screen, target_x, target_y), 0) << at << " ink pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST(SymbolsPictureTest, TextBitmapGivesWayToTheTerminalText) {
  // 120 x 40 cells: a row is 12 pixels, so a text at y 222 reaches into the next row (228..239).
  const int columns = 120, rows = 40;
  const CellSize cells = picture_cells(columns, rows);
  Scene scene;
  scene.frame.draw(Bar{90, 200, 410, 270, 15});
  scene.write(150, 222, "READY", 0);
  scene.frame.draw(line(20, 222, 20, 229, 12));
  scene.write(16, 222, "AXIS", 14);  // crosses the red line, which must stay
  const std::string bytes = symbols_picture(scene.frame, scene.texts, columns, rows, false);
  Screen screen(columns, rows);
  screen.show(bytes);
  ASSERT_EQ(screen.faults(), "");

  const Place ready = place_of(scene.texts[0], cells);
  for (int i = 0; i < 5; ++i) {
    const Screen::Cell& cell = screen.at(ready.row, ready.column + i);
    EXPECT_EQ(cell.symbol, std::string(1, "READY"[i]));
    EXPECT_EQ(nearest_ega(cell.foreground), 0);
    EXPECT_EQ(nearest_ega(cell.background), 15) << "the text keeps the box behind it";
  }
  // The box's inside shows plain white in the rows of the text, with no trace of the glyphs.
  const int first_column = 96 * cells.columns / kWidth + 2, last_column = 404 * cells.columns / kWidth;
  for (int row = ready.row; row <= ready.row + 1; ++row) {
    for (int column = first_column; column <= last_column; ++column) {
      if (row == ready.row && column >= ready.column && column < ready.column + 5) continue;
      for (int quadrant = 0; quadrant < 4; ++quadrant) {
        EXPECT_EQ(shown_colour(screen, (column - 1) * 2 + quadrant % 2, (row - 1) * 2 + quadrant / 2), 15)
            << row << "," << column;
      }
    }
  }
  // Under the yellow text only its own ink is gone: in the row below, left of the box, only the
  // red line's pixels show.
  const int line_x = 20 * cells.columns * 2 / kWidth, line_y = 228 * cells.rows * 2 / kHeight;
  for (int y = ready.row * 2; y < ready.row * 2 + 2; ++y) {
    for (int x = 0; (x + 1) * kWidth / (cells.columns * 2) < 90; ++x) {
      EXPECT_EQ(shown_colour(screen, x, y), x == line_x && y == line_y ? 12 : 0) << "pixel " << x << "," << y;
    }
  }
}

TEST(SymbolsPictureTest, TextIsCodePage437AndCutAtTheRightEdge) {
  struct Case {
    const char* name;
    int columns, rows;
    ScreenText text;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"code page 437", 80, 24, {40, 100, 1, "\x82t\xE9 25\xF8\xB0\x01", 10},
       {"é", "t", "Θ", " ", "2", "5", "°", "░", "☺"}},
      {"cut at the right edge", 40, 12, {600, 400, 1, "0123456789ABCDEF", 15},
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"magnified", 80, 24, {320, 200, 3, "Big", 12}, {"B", "i", "g"}},
  };
  for (const Case& c : cases) {
    Scene scene;
    scene.write(c.text.x, c.text.y, c.text.text, c.text.colour, c.text.magnification);
    const std::string bytes = symbols_picture(scene.frame, scene.texts, c.columns, c.rows, true);
    Screen screen(c.columns, c.rows);
    screen.show(bytes);
    EXPECT_EQ(screen.faults(), "") << c.name;
    const Place place = place_of(c.text, picture_cells(c.columns, c.rows));
    ASSERT_LE(place.column + static_cast<int>(c.shown.size()) - 1, c.columns) << c.name;
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
      const Screen::Cell& cell = screen.at(place.row, place.column + static_cast<int>(i));
      EXPECT_EQ(cell.symbol, c.shown[i]) << c.name << " character " << i;
      EXPECT_EQ(cell.foreground, kEgaPalette[c.text.colour]) << c.name;
    }
    if (place.column + static_cast<int>(c.shown.size()) <= c.columns) {
      EXPECT_EQ(screen.at(place.row, place.column + static_cast<int>(c.shown.size())).symbol, " ") << c.name;
    }
  }
}

// Each cell shows 2 x 2 pixels of the screen: a terminal larger than 320 x 240 cells gets the
// picture the screen fills, 320 x 120 cells, placed and labelled as on a terminal of that size.
TEST(SymbolsPictureTest, HugeScreenGetsThePictureTheFrameFills) {
  const Scene scene = graph_scene();
  const std::string largest = symbols_picture(scene.frame, scene.texts, 320, 120, false);
  Screen screen(320, 120);
  screen.show(largest);
  EXPECT_EQ(screen.faults(), "");
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{320, 2000}, {3000, 1000}, {65535, 65535}}) {
    EXPECT_EQ(symbols_picture(scene.frame, scene.texts, columns, rows, false), largest) << columns << "x" << rows;
  }
}

TEST(SymbolsPictureTest, TinyOrNoScreenDoesNotScroll) {
  const Scene scene = graph_scene();
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {2, 5}}) {
    Screen screen(columns, rows);
    screen.show(symbols_picture(scene.frame, scene.texts, columns, rows, false));
    EXPECT_EQ(screen.faults(), "") << columns << "x" << rows;
  }
  EXPECT_EQ(symbols_picture(scene.frame, scene.texts, 0, 0, false), "\x1b[0m");
}

}  // namespace
