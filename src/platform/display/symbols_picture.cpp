#include "symbols_picture.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cp437.h"
#include "font_data.h"
#include "symbols_reduction.h"

namespace {

// Quadrant symbols show 2 x 2 pixels a cell.
constexpr int kCellPixels = 2;
// chafa matches symbols against 8 x 8 pixels a cell; a picture of exactly that size is not
// resampled, so each quadrant reaches chafa as a sharp 4 x 4 square.
constexpr int kChafaCellPixels = 8;
constexpr int kColours = 16;
constexpr int kGlyphSize = 8;

int colour_number(int colour) { return colour & (kColours - 1); }

long long floor_div(long long value, long long divisor) {
  const long long quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// The most frequent colour in `counts` from colour `first` on; of equals, the lower number.
int most_frequent(const std::array<int, kColours>& counts, int first) {
  int best = first;
  for (int colour = first + 1; colour < kColours; ++colour) {
    if (counts[colour] > counts[best]) best = colour;
  }
  return best;
}

// The terminal's 256-colour index (of the 240 beyond the basic 16) nearest to `rgb`: the 6 x 6 x 6
// colour cube and the grey ramp, as chafa chooses them.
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

// The SGR parameters of the basic terminal colour that an EGA colour number is, as foreground.
int basic_foreground(int colour) {
  // EGA numbers blue as 1 and red as 4; the terminal numbers red as 1 and blue as 4.
  static constexpr std::array<int, kColours> kForeground = {30, 34, 32, 36, 31, 35, 33, 37,
                                                            90, 94, 92, 96, 91, 95, 93, 97};
  return kForeground[colour_number(colour)];
}

// The SGR parameters of EGA colour `colour` as background, in the picture's colours.
std::string background_parameters(int colour, bool true_colour) {
  const std::uint32_t rgb = kEgaPalette[colour_number(colour)];
  if (true_colour) {
    return "48;2;" + std::to_string(rgb >> 16 & 0xFF) + ";" + std::to_string(rgb >> 8 & 0xFF) + ";" +
           std::to_string(rgb & 0xFF);
  }
  return "48;5;" + std::to_string(nearest_indexed_colour(rgb));
}

// Where a text is written on the terminal: its row and column (from 1; row 0 when it is not
// written at all) and which of its characters fit on the screen.
struct TextPlace {
  int row;
  int column;
  std::size_t first;
  std::size_t end;
};

TextPlace place_of(const ScreenText& text, const Raster& frame, CellSize picture, int columns) {
  TextPlace place{};
  const long long row = floor_div((static_cast<long long>(text.y) - frame.top()) * picture.rows, frame.rows()) + 1;
  const long long column = floor_div(static_cast<long long>(text.x) * picture.columns, frame.width()) + 1;
  if (row < 1 || row > picture.rows || column > columns) return place;
  const long long length = static_cast<long long>(text.text.size());
  const long long first = std::min(length, std::max(0LL, 1 - column));
  const long long end = std::min(length, columns - column + 1);
  if (first >= end) return place;
  place.row = static_cast<int>(row);
  place.column = static_cast<int>(column + first);
  place.first = static_cast<std::size_t>(first);
  place.end = static_cast<std::size_t>(end);
  return place;
}

// Takes the bitmap glyphs of the text's characters `first` to `end` out of `frame`, as the text
// is written as terminal text instead: each glyph pixel still in the text's colour takes the most
// frequent colour of the other pixels of its character box. Returns that colour of the whole
// text, its background.
int erase_text_ink(Raster& frame, const ScreenText& text, std::size_t first, std::size_t end) {
  const long long size = std::clamp(text.magnification, 1, 64);
  const long long box = kGlyphSize * size;
  const long long bottom = std::min<long long>(text.y + box, frame.top() + frame.rows());
  const long long top = std::max<long long>(text.y, frame.top());
  std::array<int, kColours> text_background{};
  for (std::size_t i = first; i < end; ++i) {
    const long long box_left = text.x + static_cast<long long>(i) * box;
    const long long left = std::max(box_left, 0LL);
    const long long right = std::min<long long>(box_left + box, frame.width());
    const std::uint8_t* glyph = bitmap_font_8x8[static_cast<unsigned char>(text.text[i])];
    auto is_text_ink = [&](long long x, long long y) {
      const long long glyph_row = (y - text.y) / size, glyph_column = (x - box_left) / size;
      return (glyph[glyph_row] & (0x80 >> glyph_column)) != 0 &&
             frame.at(static_cast<int>(x), static_cast<int>(y)) == text.colour;
    };
    std::array<int, kColours> counts{};
    bool has_background = false;
    for (long long y = top; y < bottom; ++y) {
      for (long long x = left; x < right; ++x) {
        if (is_text_ink(x, y)) continue;
        ++counts[colour_number(frame.at(static_cast<int>(x), static_cast<int>(y)))];
        has_background = true;
      }
    }
    const int fill = has_background ? most_frequent(counts, 0) : 0;
    for (long long y = top; y < bottom; ++y) {
      for (long long x = left; x < right; ++x) {
        if (is_text_ink(x, y)) frame.plot(static_cast<int>(x), static_cast<int>(y), fill);
      }
    }
    for (int colour = 0; colour < kColours; ++colour) text_background[colour] += counts[colour];
  }
  return most_frequent(text_background, 0);
}

// The text's characters `first` to `end` in UTF-8: code page 437 shown as its glyphs.
std::string terminal_text(const std::string& text, std::size_t first, std::size_t end) {
  std::string out;
  for (std::size_t i = first; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c < 127) {
      out.push_back(static_cast<char>(c));
    } else {
      console::append_utf8(out, console::cp437_glyph(c));
    }
  }
  return out;
}

// The terminal's own description from the environment, with every sequence it lacks taken from
// chafa's fallback, so that the colour sequences the picture uses are there whatever TERM says.
ChafaTermInfo* term_info() {
  gchar** environment = g_get_environ();
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environment);
  g_strfreev(environment);
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  chafa_term_info_supplement(info, fallback);
  chafa_term_info_unref(fallback);
  return info;
}

// The rows of symbols chafa makes of `picture` (2 x 2 pixels a cell), each row without a line end.
std::vector<std::string> symbol_rows(const ReducedPicture& picture, CellSize cells, bool true_colour) {
  const int scale = kChafaCellPixels / kCellPixels;
  const int width = cells.columns * kChafaCellPixels, height = cells.rows * kChafaCellPixels;
  std::vector<guint8> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rgb = kEgaPalette[colour_number(picture.at(x / scale, y / scale))];
      guint8* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      pixel[0] = static_cast<guint8>(rgb >> 16);
      pixel[1] = static_cast<guint8>(rgb >> 8);
      pixel[2] = static_cast<guint8>(rgb);
      pixel[3] = 0xFF;
    }
  }

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, cells.columns, cells.rows);
  chafa_canvas_config_set_cell_geometry(config, kChafaCellPixels, kChafaCellPixels);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_canvas_mode(config,
                                      true_colour ? CHAFA_CANVAS_MODE_TRUECOLOR : CHAFA_CANVAS_MODE_INDEXED_240);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  // No repeat sequences: not every terminal knows them.
  chafa_canvas_config_set_optimizations(config, CHAFA_OPTIMIZATION_REUSE_ATTRIBUTES);
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE |
                                                                      CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD));
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_symbol_map_unref(symbols);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), width, height, width * 4);

  ChafaTermInfo* info = term_info();
  GString* printed = chafa_canvas_print(canvas, info);
  const std::string bytes(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_term_info_unref(info);
  chafa_canvas_unref(canvas);

  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    const std::size_t line_end = std::min(bytes.find('\n', start), bytes.size());
    rows.push_back(bytes.substr(start, line_end - start));
    start = line_end + 1;
  }
  return rows;
}

// The part of a screen of `columns` x `rows` cells that the picture may take: no more cells than
// `frame` has pixels to fill them, so that the picture and all that is made for it stay the size
// of the frame however large the terminal says it is.
CellSize cells_the_frame_fills(const Raster& frame, int columns, int rows) {
  return {std::min(columns, std::max(1, frame.width() / kCellPixels)),
          std::min(rows, std::max(1, frame.rows() / kCellPixels))};
}

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

CellSize picture_cells(int columns, int rows) {
  // 4:3 with cells twice as tall as wide: 8 columns for every 3 rows.
  CellSize size{static_cast<int>((8LL * rows + 1) / 3), rows};
  if (size.columns > columns) size = {columns, static_cast<int>((3LL * columns + 4) / 8)};
  return {std::max(size.columns, 1), std::max(std::min(size.rows, rows), 1)};
}

ReducedPicture ink_preserving_reduction(const Raster& frame, int width, int height) {
  ReducedPicture picture;
  picture.width = width;
  picture.height = height;
  std::vector<std::array<int, kColours>> counts(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < frame.rows(); ++y) {
    const int target_y = static_cast<int>(static_cast<long long>(y) * height / frame.rows());
    for (int x = 0; x < frame.width(); ++x) {
      const int target_x = static_cast<int>(static_cast<long long>(x) * width / frame.width());
      ++counts[picture.index(target_x, target_y)][colour_number(frame.at(x, frame.top() + y))];
    }
  }
  picture.colours.resize(counts.size());
  picture.weights.resize(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const int ink = most_frequent(counts[i], 1);
    const int colour = counts[i][ink] > 0 ? ink : 0;
    picture.colours[i] = static_cast<std::uint8_t>(colour);
    picture.weights[i] = counts[i][colour];
  }
  return picture;
}

void two_colours_a_cell(ReducedPicture& picture) {
  for (int cell_y = 0; cell_y + kCellPixels <= picture.height; cell_y += kCellPixels) {
    for (int cell_x = 0; cell_x + kCellPixels <= picture.width; cell_x += kCellPixels) {
      std::array<int, kColours> weights{};
      std::array<bool, kColours> present{};
      for (int y = cell_y; y < cell_y + kCellPixels; ++y) {
        for (int x = cell_x; x < cell_x + kCellPixels; ++x) {
          weights[picture.at(x, y)] += picture.weights[picture.index(x, y)];
          present[picture.at(x, y)] = true;
        }
      }
      if (std::count(present.begin(), present.end(), true) <= 2) continue;
      const int main_ink = most_frequent(weights, 1);
      int second = 0;
      if (!present[0]) {
        weights[main_ink] = -1;
        second = most_frequent(weights, 1);
      }
      for (int y = cell_y; y < cell_y + kCellPixels; ++y) {
        for (int x = cell_x; x < cell_x + kCellPixels; ++x) {
          const std::uint8_t colour = picture.at(x, y);
          if (colour != main_ink && colour != second) {
            picture.colours[picture.index(x, y)] = static_cast<std::uint8_t>(main_ink);
          }
        }
      }
    }
  }
}

bool overlap(const TextPlace& a, const TextPlace& b) {
  const int a_end = a.column + static_cast<int>(a.end - a.first);
  const int b_end = b.column + static_cast<int>(b.end - b.first);
  return a.row == b.row && a.column < b_end && b.column < a_end;
}

// Texts a few pixels apart (the information lines) can fall on the same terminal row: the earlier
// one moves up a row, or down, where that row is free, so that each stays readable.
void separate_texts(std::vector<TextPlace>& places, int picture_rows) {
  for (std::size_t i = places.size(); i-- > 0;) {
    if (places[i].row == 0) continue;
    auto collides = [&](const TextPlace& place) {
      for (std::size_t k = i + 1; k < places.size(); ++k) {
        if (places[k].row != 0 && overlap(place, places[k])) return true;
      }
      return false;
    };
    if (!collides(places[i])) continue;
    for (int shift : {-1, 1}) {
      TextPlace moved = places[i];
      moved.row += shift;
      if (moved.row >= 1 && moved.row <= picture_rows && !collides(moved)) {
        places[i] = moved;
        break;
      }
    }
  }
}

std::string symbols_picture(const Raster& frame, std::span<const ScreenText> texts, int columns, int rows,
                            bool true_colour) {
  if (columns < 1 || rows < 1 || frame.width() < 1 || frame.rows() < 1) return "\x1b[0m";
  const CellSize room = cells_the_frame_fills(frame, columns, rows);
  const CellSize cells = picture_cells(room.columns, room.rows);

  // The texts come out of the picture and are written over it as terminal text.
  Raster picture_frame = frame;
  std::vector<TextPlace> places;
  std::vector<int> backgrounds;
  for (const ScreenText& text : texts) {
    const TextPlace place = place_of(text, frame, cells, columns);
    places.push_back(place);
    backgrounds.push_back(place.row > 0 ? erase_text_ink(picture_frame, text, place.first, place.end) : 0);
  }
  separate_texts(places, cells.rows);

  ReducedPicture picture =
      ink_preserving_reduction(picture_frame, cells.columns * kCellPixels, cells.rows * kCellPixels);
  two_colours_a_cell(picture);

  std::string out;
  const std::vector<std::string> symbols = symbol_rows(picture, cells, true_colour);
  for (std::size_t row = 0; row < symbols.size() && row < static_cast<std::size_t>(cells.rows); ++row) {
    out += cursor_to(static_cast<int>(row) + 1, 1) + symbols[row];
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (places[i].row == 0) continue;
    out += cursor_to(places[i].row, places[i].column) + "\x1b[" + std::to_string(basic_foreground(texts[i].colour)) +
           "m\x1b[" + background_parameters(backgrounds[i], true_colour) + "m" +
           terminal_text(texts[i].text, places[i].first, places[i].end) + "\x1b[0m";
  }
  out += cursor_to(cells.rows, 1) + "\x1b[0m";
  return out;
}
