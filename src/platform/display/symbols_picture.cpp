#include "symbols_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cp437.h"

namespace {

constexpr int kColours = 16;
// Every symbol set has two dots across a cell.
constexpr int kDotsAcross = 2;
// A horizontal line of at least this share of the screen's width, and at most this many pixels
// thick, keeps a row of its own among the texts it crosses (the plot's bottom edge), so that the
// texts just above and below it stay apart from it.
constexpr int kRuleShareOfWidth = 4;
constexpr int kRuleThickness = 3;

int colour_number(int colour) { return colour & (kColours - 1); }

int dots_down(SymbolSet symbols) { return symbols == SymbolSet::braille ? 4 : 2; }

long long floor_div(long long value, long long divisor) {
  const long long quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Something the layout gives a row: a text, or a horizontal line (a rule) that texts must not
// share a row with where they cross it. Cells from `column` to before `end`; on the screen,
// pixels from `left` to before `right` and rows from `top` to before `bottom`.
struct Item {
  double centre_y;
  int column, end;
  int left, right;
  int top, bottom;
  int text;  // the index of the text; -1 for a rule
  int row = 0;
};

// Two texts share a row only when they stand side by side on the screen, with a blank column
// between them on the terminal, so that every row of the screen's text keeps a row of its own and
// no two texts read as one. A text may share a row with a rule that it does not cross (a label at
// the end of a line).
bool conflict(const Item& a, const Item& b) {
  if (a.text < 0 && b.text < 0) return false;
  if (a.text < 0 || b.text < 0) return a.left < b.right && b.left < a.right;
  return (a.column < b.end + 1 && b.column < a.end + 1) || !(a.top < b.bottom && b.top < a.bottom);
}

// The thin horizontal lines of solid ink across a quarter of the screen or more.
std::vector<Item> rules(const ScreenLayers& layers, int columns) {
  const Raster& graphics = layers.graphics;
  const int width = graphics.width();
  struct Run {
    int first_y, last_y, left, right;
  };
  std::vector<Run> open, found;
  const bool has_patterned = layers.patterned.width() == width;
  for (int y = 0; y < graphics.rows(); ++y) {
    const int page_y = graphics.top() + y;
    auto solid = [&](int at) {
      return graphics.at(at, page_y) != 0 && !(has_patterned && layers.patterned.at(at, page_y));
    };
    std::vector<Run> continued;
    for (int x = 0; x < width;) {
      if (!solid(x)) {
        ++x;
        continue;
      }
      const int left = x;
      while (x < width && solid(x)) ++x;
      if ((x - left) * kRuleShareOfWidth < width) continue;
      Run run{y, y, left, x - 1};
      for (const Run& above : open) {
        if (above.left <= run.right && run.left <= above.right) {
          run.first_y = std::min(run.first_y, above.first_y);
          run.left = std::min(run.left, above.left);
          run.right = std::max(run.right, above.right);
        }
      }
      continued.push_back(run);
    }
    for (const Run& run : open) {
      const bool goes_on = std::any_of(continued.begin(), continued.end(),
                                       [&](const Run& next) { return next.left <= run.right && run.left <= next.right; });
      if (!goes_on) found.push_back(run);
    }
    open = std::move(continued);
  }
  found.insert(found.end(), open.begin(), open.end());

  std::vector<Item> items;
  for (const Run& run : found) {
    if (run.last_y - run.first_y + 1 > kRuleThickness) continue;  // a filled box, not a line
    items.push_back({graphics.top() + (run.first_y + run.last_y + 1) / 2.0,
                     static_cast<int>(static_cast<long long>(run.left) * columns / width),
                     static_cast<int>(static_cast<long long>(run.right) * columns / width) + 1, run.left,
                     run.right + 1, graphics.top() + run.first_y, graphics.top() + run.last_y + 1, -1});
  }
  return items;
}

// Where the text goes across, and which of its characters are on the screen; false when none is,
// or when it cannot be shown whole in `columns`.
bool place_across(const ScreenText& text, int screen_width, int screen_height, int columns, TextPlace& place) {
  const std::size_t length = text.text.size();
  if (length == 0 || text.top >= screen_height || text.top + std::max(text.height, 1) <= 0) return false;
  long long column = 0;
  if (text.stroked) {
    place.first = 0;
    place.end = length;
    const long long centre = text.left + text.width / 2;
    column = floor_div(centre * columns, screen_width) - static_cast<long long>(length / 2);
  } else {
    // The bitmap font's characters stand in cells of equal width; those off the screen are not
    // shown, as the screen does not show them.
    const long long cell = std::max(1LL, static_cast<long long>(text.width) / static_cast<long long>(length));
    std::size_t first = 0, end = length;
    while (first < end && text.left + (static_cast<long long>(first) + 1) * cell <= 0) ++first;
    while (end > first && text.left + (static_cast<long long>(end) - 1) * cell >= screen_width) --end;
    if (first == end) return false;
    place.first = first;
    place.end = end;
    column = floor_div((text.left + static_cast<long long>(first) * cell) * columns, screen_width);
  }
  const long long shown = static_cast<long long>(place.end - place.first);
  if (shown > columns) return false;
  column = std::clamp(column, 0LL, columns - shown);
  place.column = static_cast<int>(column);
  return true;
}

// Gives each item a row: the row its height on the screen gives it where it can, no higher than
// an item above it on the screen, and below every item above it that it would run into; pushed
// up from the bottom where that runs out of rows, and then back toward its own row as far as the
// items above it let it. False when even that leaves no room.
bool give_rows(std::vector<Item>& items, int rows, int screen_height) {
  std::vector<int> wanted(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const long long row = static_cast<long long>(items[i].centre_y * rows / screen_height);
    wanted[i] = static_cast<int>(std::clamp(row, 0LL, static_cast<long long>(rows - 1)));
  }
  auto lowest_allowed = [&](std::size_t i) {
    int row = wanted[i];
    for (std::size_t j = 0; j < i; ++j) row = std::max(row, items[j].row + (conflict(items[i], items[j]) ? 1 : 0));
    return row;
  };
  for (std::size_t i = 0; i < items.size(); ++i) items[i].row = lowest_allowed(i);
  for (std::size_t i = items.size(); i-- > 0;) {
    int row = std::min(items[i].row, rows - 1);
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      row = std::min(row, items[j].row - (conflict(items[i], items[j]) ? 1 : 0));
    }
    if (row < 0) return false;
    items[i].row = row;
  }
  for (std::size_t i = 0; i < items.size(); ++i) items[i].row = std::min(items[i].row, lowest_allowed(i));
  return true;
}

// The dot row of each framebuffer row: the screen's rows spread evenly between the places the
// items got, so that each item's centre falls in the middle of its row.
std::vector<int> dot_rows(const std::vector<Item>& items, int screen_height, int rows, int dots_a_row) {
  struct Anchor {
    double y, row;
  };
  std::vector<Anchor> anchors{{0, 0}};
  for (const Item& item : items) {
    const double y = std::clamp(item.centre_y, 0.0, static_cast<double>(screen_height));
    const double row = item.row + 0.5;
    if (anchors.back().y == y) {
      anchors.back().row = std::max(anchors.back().row, row);
    } else if (anchors.back().y < y) {
      anchors.push_back({y, std::max(anchors.back().row, row)});
    }
  }
  if (anchors.back().y < screen_height) anchors.push_back({static_cast<double>(screen_height), static_cast<double>(rows)});
  std::vector<int> dot_row(static_cast<std::size_t>(screen_height));
  std::size_t next = 1;
  const int last_dot = rows * dots_a_row - 1;
  for (int y = 0; y < screen_height; ++y) {
    const double centre = y + 0.5;
    while (next + 1 < anchors.size() && anchors[next].y < centre) ++next;
    const Anchor& a = anchors[next - 1];
    const Anchor& b = anchors[next];
    const double row = b.y > a.y ? a.row + (b.row - a.row) * (centre - a.y) / (b.y - a.y) : b.row;
    dot_row[static_cast<std::size_t>(y)] = std::clamp(static_cast<int>(row * dots_a_row), 0, last_dot);
  }
  return dot_row;
}

// The layout for a picture of `columns` x `rows` cells.
SymbolsLayout layout_of_size(const ScreenLayers& layers, int columns, int rows, SymbolSet symbols) {
  SymbolsLayout layout;
  layout.columns = columns;
  layout.rows = rows;
  const int width = layers.graphics.width(), height = layers.graphics.page_height();
  std::vector<Item> items = rules(layers, columns);
  const std::size_t rule_count = items.size();
  layout.texts.resize(layers.texts.size());
  for (std::size_t i = 0; i < layers.texts.size(); ++i) {
    const ScreenText& text = layers.texts[i];
    TextPlace& place = layout.texts[i];
    if (!place_across(text, width, height, columns, place)) {
      // A text on the screen that cannot be shown whole: the terminal is too narrow.
      if (text.top < height && text.top + std::max(text.height, 1) > 0 && text.left < width &&
          text.left + text.width > 0 && !text.text.empty()) {
        return layout;
      }
      continue;
    }
    place.shown = true;
    items.push_back({text.top + text.height / 2.0, place.column,
                     place.column + static_cast<int>(place.end - place.first), text.left, text.left + text.width,
                     text.top, text.top + std::max(text.height, 1), static_cast<int>(i)});
  }
  // A text that stands on a line without crossing it (a label at its end) comes after the line,
  // so that it may share its row.
  for (Item& item : items) {
    if (item.text < 0) continue;
    const ScreenText& text = layers.texts[static_cast<std::size_t>(item.text)];
    for (std::size_t r = 0; r < rule_count; ++r) {
      const Item& rule = items[r];
      if (text.top <= rule.centre_y && rule.centre_y <= text.top + text.height && !conflict(item, rule)) {
        item.centre_y = std::max(item.centre_y, std::nextafter(rule.centre_y, static_cast<double>(height)));
      }
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.centre_y != b.centre_y ? a.centre_y < b.centre_y : a.column < b.column;
  });
  if (!give_rows(items, rows, height)) return layout;
  for (const Item& item : items) {
    if (item.text >= 0) layout.texts[static_cast<std::size_t>(item.text)].row = item.row;
  }
  layout.dots = even_map(layers.graphics, columns * kDotsAcross, rows * dots_down(symbols));
  layout.dots.row_of = dot_rows(items, layers.graphics.rows(), rows, dots_down(symbols));
  layout.fits = true;
  return layout;
}

// --- Writing the cells ---

// The terminal's 256-colour index (of the 240 beyond the basic 16, which a terminal may have
// changed) nearest to `rgb`: the 6 x 6 x 6 colour cube and the grey ramp.
int nearest_indexed_colour(std::uint32_t rgb) {
  static constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
  const int red = static_cast<int>(rgb >> 16 & 0xFF), green = static_cast<int>(rgb >> 8 & 0xFF),
            blue = static_cast<int>(rgb & 0xFF);
  auto distance = [&](int r, int g, int b) {
    return (r - red) * (r - red) + (g - green) * (g - green) + (b - blue) * (b - blue);
  };
  int best = 16, best_distance = distance(0, 0, 0);
  for (int index = 16; index < 256; ++index) {
    int r, g, b;
    if (index < 232) {
      r = kCubeLevels[(index - 16) / 36];
      g = kCubeLevels[(index - 16) / 6 % 6];
      b = kCubeLevels[(index - 16) % 6];
    } else {
      r = g = b = 8 + 10 * (index - 232);
    }
    const int d = distance(r, g, b);
    if (d < best_distance) best = index, best_distance = d;
  }
  return best;
}

// The SGR parameters that set EGA colour `colour` as the foreground or the background.
std::string colour_parameters(int colour, bool background, TerminalColours colours) {
  const std::uint32_t rgb = kEgaPalette[static_cast<std::size_t>(colour_number(colour))];
  switch (colours) {
    case TerminalColours::direct:
      return std::string(background ? "48" : "38") + ";2;" + std::to_string(rgb >> 16 & 0xFF) + ";" +
             std::to_string(rgb >> 8 & 0xFF) + ";" + std::to_string(rgb & 0xFF);
    case TerminalColours::indexed:
      return std::string(background ? "48" : "38") + ";5;" + std::to_string(nearest_indexed_colour(rgb));
    case TerminalColours::basic:
      break;
  }
  // EGA numbers blue as 1 and red as 4; the terminal numbers red as 1 and blue as 4.
  static constexpr std::array<int, 8> kTerminalOrder = {0, 4, 2, 6, 1, 5, 3, 7};
  const int base = colour_number(colour) < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
  return std::to_string(base + kTerminalOrder[static_cast<std::size_t>(colour_number(colour) & 7)]);
}

struct Cell {
  std::string symbol = " ";
  int foreground = 0;
  int background = 0;
  bool bold = false;
};

// The Braille character of a cell's dots, bit (row * 2 + column) of `dots` for the dot in that
// row and column.
char32_t braille(unsigned dots) {
  // Braille numbers its dots down the left column (1, 2, 3, then 7) and the right one (4, 5, 6, 8).
  static constexpr std::array<unsigned, 8> kDotBit = {0x01, 0x08, 0x02, 0x10, 0x04, 0x20, 0x40, 0x80};
  char32_t character = 0x2800;
  for (unsigned i = 0; i < 8; ++i) {
    if (dots & (1u << i)) character |= kDotBit[i];
  }
  return character;
}

char32_t quadrant(unsigned dots) {
  static constexpr std::array<char32_t, 16> kQuadrants = {U' ',      U'\u2598', U'\u259D', U'\u2580',
                                                          U'\u2596', U'\u258C', U'\u259E', U'\u259B',
                                                          U'\u2597', U'\u259A', U'\u2590', U'\u259C',
                                                          U'\u2584', U'\u2599', U'\u259F', U'\u2588'};
  return kQuadrants[dots & 0x0F];
}

// A cell of the picture. Braille: its ink's dots as the symbol in the ink's colour on black, a
// full cell as U+28FF: a Braille symbol's dots stand apart, so that a cell of a background colour
// would read as a block (a cursor) among them. Quadrants fill their cell edge to edge: black as
// the background where the cell has black, else the colour with more dots; the other colour's
// dots as the symbol.
Cell picture_cell(const ReducedPicture& picture, int cell_x, int cell_y, SymbolSet symbols) {
  const int down = dots_down(symbols);
  std::array<int, kColours> dots{};
  for (int y = 0; y < down; ++y) {
    for (int x = 0; x < kDotsAcross; ++x) ++dots[picture.at(cell_x * kDotsAcross + x, cell_y * down + y)];
  }
  int background = 0;
  if (symbols == SymbolSet::quadrants && dots[0] == 0) {
    for (int colour = 1; colour < kColours; ++colour) {
      if (dots[colour] > dots[background]) background = colour;
    }
  }
  Cell cell;
  cell.background = background;
  unsigned pattern = 0;
  for (int y = 0; y < down; ++y) {
    for (int x = 0; x < kDotsAcross; ++x) {
      const int colour = picture.at(cell_x * kDotsAcross + x, cell_y * down + y);
      if (colour == background) continue;
      cell.foreground = colour;
      pattern |= 1u << (y * kDotsAcross + x);
    }
  }
  if (pattern != 0) {
    cell.symbol.clear();
    console::append_utf8(cell.symbol, symbols == SymbolSet::braille ? braille(pattern) : quadrant(pattern));
  }
  return cell;
}

// The most frequent colour of the drawing under a text's box: the background its text is
// written on.
int background_under(const Raster& graphics, const ScreenText& text) {
  std::array<int, kColours> counts{};
  const int top = std::max(text.top, graphics.top());
  const int bottom = std::min(text.top + text.height, graphics.top() + graphics.rows());
  const int left = std::max(text.left, 0), right = std::min(text.left + text.width, graphics.width());
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) ++counts[static_cast<std::size_t>(colour_number(graphics.at(x, y)))];
  }
  int best = 0;
  for (int colour = 1; colour < kColours; ++colour) {
    if (counts[colour] > counts[best]) best = colour;
  }
  return best;
}

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Writes `columns` x `rows` cells from the top left corner: the picture's, and black blanks around
// them; the colours are set only where they change (a blank shows only its background).
std::string written_cells(const std::vector<std::vector<Cell>>& picture, int columns, int rows, TerminalColours colours) {
  std::string out;
  const Cell black;
  for (int row = 0; row < rows; ++row) {
    out += cursor_to(row + 1, 1);
    bool set = false;
    Cell current;
    const std::vector<Cell>* picture_row =
        static_cast<std::size_t>(row) < picture.size() ? &picture[static_cast<std::size_t>(row)] : nullptr;
    for (int column = 0; column < columns; ++column) {
      const Cell& cell = picture_row && static_cast<std::size_t>(column) < picture_row->size()
                             ? (*picture_row)[static_cast<std::size_t>(column)]
                             : black;
      const bool space = cell.symbol == " " && !cell.bold;
      if (!set || cell.background != current.background || cell.bold != current.bold ||
          (!space && cell.foreground != current.foreground)) {
        out += std::string("\x1b[0;") + (cell.bold ? "1;" : "") + colour_parameters(cell.foreground, false, colours) +
               ";" + colour_parameters(cell.background, true, colours) + "m";
        current = cell;
        set = true;
      }
      out += cell.symbol;
    }
    out += "\x1b[0m";
  }
  return out;
}

}  // namespace

SymbolsLayout symbols_layout(const ScreenLayers& layers, const SymbolsTerminal& terminal) {
  const Raster& graphics = layers.graphics;
  if (terminal.columns < 1 || terminal.rows < 1 || graphics.width() < 1 || graphics.rows() < 1) return {};
  // No more cells than the screen has pixels for their dots, however large the terminal says it is.
  const int most_columns = std::min(terminal.columns, std::max(1, graphics.width() / kDotsAcross));
  const int most_rows = std::min(terminal.rows, std::max(1, graphics.rows() / dots_down(terminal.symbols)));
  // The screen's shape (4:3, a cell twice as tall as wide) where the terminal has room for it and
  // for the screen's texts, which take a column a character: a picture at least as wide as the
  // screen's text lines.
  const int text_columns = graphics.width() / 8;
  const int columns = std::min(most_columns, std::max(text_columns, static_cast<int>((8LL * most_rows + 1) / 3)));
  const int rows = std::min(most_rows, std::max(1, static_cast<int>((3LL * columns + 4) / 8)));
  SymbolsLayout layout = layout_of_size(layers, columns, rows, terminal.symbols);
  if (!layout.fits && (columns < most_columns || rows < most_rows)) {
    layout = layout_of_size(layers, most_columns, most_rows, terminal.symbols);
  }
  return layout;
}

std::string symbols_picture(const ScreenLayers& layers, const SymbolsTerminal& terminal) {
  const SymbolsLayout layout = symbols_layout(layers, terminal);
  if (!layout.fits) {
    if (terminal.columns < 1 || terminal.rows < 1) return "\x1b[0m";
    return cursor_to(1, 1) + "\x1b[0m" +
           std::string(kTerminalTooSmall.substr(0, static_cast<std::size_t>(terminal.columns)));
  }
  const int down = dots_down(terminal.symbols);
  ReducedPicture picture = ink_preserving_reduction(layers.graphics, layout.dots, &layers.patterned);
  if (terminal.symbols == SymbolSet::braille) {
    one_ink_a_cell(picture, kDotsAcross, down);
  } else {
    two_colours_a_cell(picture, kDotsAcross, down);
  }

  std::vector<std::vector<Cell>> cells(static_cast<std::size_t>(layout.rows));
  for (int row = 0; row < layout.rows; ++row) {
    for (int column = 0; column < layout.columns; ++column) {
      cells[static_cast<std::size_t>(row)].push_back(picture_cell(picture, column, row, terminal.symbols));
    }
  }
  for (std::size_t i = 0; i < layers.texts.size(); ++i) {
    const TextPlace& place = layout.texts[i];
    if (!place.shown) continue;
    const ScreenText& text = layers.texts[i];
    const int background = background_under(layers.graphics, text);
    for (std::size_t c = place.first; c < place.end; ++c) {
      Cell& cell = cells[static_cast<std::size_t>(place.row)][static_cast<std::size_t>(place.column) + c - place.first];
      cell = {std::string(), colour_number(text.colour), background, text.stroked};
      // Code page 437 shown as its glyphs, control bytes too: each takes one cell.
      const auto character = static_cast<unsigned char>(text.text[c]);
      if (character >= 32 && character < 127) {
        cell.symbol.push_back(static_cast<char>(character));
      } else {
        console::append_utf8(cell.symbol, console::cp437_glyph(character));
      }
    }
  }
  // The whole terminal is painted black, not only the picture: the graph is the VGA screen's, its
  // white and grey texts and frame and its bright curves on black, which a light terminal
  // background would lose (white on white, yellow on cream); on black it reads the same on a light
  // and a dark theme, and no black box stands on a light one.
  return written_cells(cells, std::min(terminal.columns, kMostPaintedColumns), std::min(terminal.rows, kMostPaintedRows),
                       terminal.colours) +
         cursor_to(layout.rows, 1);
}
