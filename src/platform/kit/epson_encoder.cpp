// Epson ESC/P bit images. The page is printed in head bands: each band is one or more interleaved
// passes of the head (8 pins on a 9-pin printer, 24 on a 24-pin one), each pass a bit image per
// ribbon colour, and for a density that forbids adjacent dots one image of the even columns and one
// of the odd. A wide carriage prints the page's rows as they come; a narrow carriage has the page's
// x along the paper feed, so the page is collected turned and printed at the end.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "encoder.h"

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kFormFeed = 0x0C;
constexpr int kLargestCount = 255;  // of ESC J and ESC +
// Continuous forms are 11 in long; the page is printed a quarter inch below the perforation.
constexpr std::uint8_t kFormInches = 11;

// A horizontal density: its ESC * mode, and whether the head may fire a pin in two neighbouring
// columns (when not, each pass is split into the even and the odd columns).
struct HorizontalDensity {
  int dpi;
  std::uint8_t mode;
  bool adjacent_dots;
};

// A vertical density: the paper advance after each interleaved pass of a band, in feed units;
// the passes print rows k, k + passes, k + 2 * passes, ... of the band.
struct VerticalDensity {
  int dpi;
  std::vector<int> feeds;
};

struct Head {
  int column_dots;            // in a bit-image column, 8 a byte, the top pin in bit 7
  int feed_units_per_inch;    // the finest paper advance
  int units_per_escape_j;     // ESC J n moves n times this; a remainder goes by ESC + n and LF
  std::vector<HorizontalDensity> horizontal;  // ascending
  std::vector<VerticalDensity> vertical;      // ascending
};

// 9-pin (FX class): pins 1/72 in apart, ESC J in 1/216 in. 120 dpi uses ESC * 1, which allows
// adjacent dots; 240 dpi (ESC * 3) does not. 144 dpi cannot be interleaved exactly (the half pin
// step is 1.5/216 in): the second pass follows the first by 1/216 in and the band ends with 23/216,
// so rows lie alternately 1/216 and 2/216 in apart and every band is exactly 16/144 in.
const Head kNinePin = {8, 216, 1, {{60, 0, true}, {120, 1, true}, {240, 3, false}},
                       {{72, {24}}, {144, {1, 23}}, {216, {1, 1, 22}}}};
// 24-pin (LQ class): pins 1/180 in apart, ESC J in 1/180 in, 1/360 in by ESC + 1 and LF. 360 dpi
// across is ESC * 40, taken as forbidding adjacent dots as the LQ manuals say; 360 dpi along the
// feed is two passes half a pin apart, since a 24-pin impact head takes no 48-dot mode. A colour
// ribbon is given the same 360 dpi passes as black, as the driver's modes offer them.
const Head kTwentyFourPin = {24, 360, 2, {{180, 39, true}, {360, 40, false}}, {{180, {48}}, {360, {1, 47}}}};

// The ribbon colours ESC r selects, printed in this order, light to dark, so a dirty head smears
// the darker bands least. Page colours are struck from the primaries alone: colour n of an
// 8-colour page is magenta if bit 0 is set, cyan if bit 1, yellow if bit 2 (1 magenta, 2 cyan,
// 3 violet, 4 yellow, 5 orange, 6 green, as the ribbon's own numbers), and the ink, 7, is black.
struct Ribbon {
  std::uint8_t code;
  int colour_bit;
};
constexpr std::array<Ribbon, 4> kRibbons = {{{4, 4}, {1, 1}, {2, 2}, {0, 0}}};
constexpr std::uint8_t kBlackRibbon = 0;

template <typename Densities>
const auto& nearest_at_or_above(const Densities& densities, int dpi) {
  for (const auto& density : densities) {
    if (density.dpi >= dpi) return density;
  }
  return densities.back();
}

// An 8 x 8 bit square turned: row i's bit 7 - j becomes row j's bit 7 - i (rows from the top byte).
std::uint64_t transposed(std::uint64_t x) {
  x = (x & 0xAA55AA55AA55AA55ULL) | ((x & 0x00AA00AA00AA00AAULL) << 7) | ((x >> 7) & 0x00AA00AA00AA00AAULL);
  x = (x & 0xCCCC3333CCCC3333ULL) | ((x & 0x0000CCCC0000CCCCULL) << 14) | ((x >> 14) & 0x0000CCCC0000CCCCULL);
  x = (x & 0xF0F0F0F00F0F0F0FULL) | ((x & 0x00000000F0F0F0F0ULL) << 28) | ((x >> 28) & 0x00000000F0F0F0F0ULL);
  return x;
}

// Ink in the printer's orientation, one plane a ribbon colour: rows along the paper feed, one bit
// a column along the head, column 0 in bit 7 of a row's first byte. A plane takes memory only once
// it has ink, so a black graph on a colour ribbon holds one plane.
class Sheet {
 public:
  void reset(int planes, int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    row_bytes_ = (columns + 7) / 8;
    bits_.assign(static_cast<std::size_t>(planes), {});
  }
  void clear() {
    for (std::vector<std::uint8_t>& plane : bits_) std::fill(plane.begin(), plane.end(), 0);
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int row_bytes() const { return row_bytes_; }
  bool has_ink(int plane) const { return !bits_[static_cast<std::size_t>(plane)].empty(); }
  // Row `row` of a plane with ink.
  const std::uint8_t* row(int plane, int row) const {
    return bits_[static_cast<std::size_t>(plane)].data() + offset(row);
  }
  void set(int plane, int row, int column) {
    std::vector<std::uint8_t>& bits = bits_[static_cast<std::size_t>(plane)];
    if (bits.empty()) bits.assign(offset(rows_), 0);
    bits[offset(row) + static_cast<std::size_t>(column >> 3)] |= static_cast<std::uint8_t>(0x80 >> (column & 7));
  }

 private:
  std::size_t offset(int row) const { return static_cast<std::size_t>(row) * static_cast<std::size_t>(row_bytes_); }

  int rows_ = 0;
  int columns_ = 0;
  int row_bytes_ = 0;
  std::vector<std::vector<std::uint8_t>> bits_;
};

class EpsonEncoder : public RasterEncoder {
 public:
  explicit EpsonEncoder(const Head& head) : head_(head) {}

  void begin(const PageFormat& page, ByteSink& out) override {
    page_ = page;
    turned_ = page.paper != Paper::wide_continuous;  // only a wide carriage has the page's x along the head
    const int head_dpi = turned_ ? page.y_dpi : page.x_dpi;
    const int feed_dpi = turned_ ? page.x_dpi : page.y_dpi;
    horizontal_ = &nearest_at_or_above(head_.horizontal, head_dpi);
    vertical_ = &nearest_at_or_above(head_.vertical, feed_dpi);
    passes_ = static_cast<int>(vertical_->feeds.size());
    band_rows_ = head_.column_dots * passes_;
    set_up_colours();
    if (turned_) {
      sheet_.reset(planes_, page.width, page.height);
    } else {
      sheet_.reset(planes_, band_rows_, page.width);
    }
    rows_held_ = 0;
    column_bytes_.assign(static_cast<std::size_t>(sheet_.columns()) * bytes_per_column(), 0);
    ribbon_ = kBlackRibbon;
    line_spacing_changed_ = false;
    pending_feed_ = head_.feed_units_per_inch / 4;
    job_.clear();
    put({kEsc, '@', kEsc, 'U', 1, kEsc, 'C', 0, kFormInches});
    send(out);
  }

  void band(const Raster& band, ByteSink& out) override {
    const int last = std::min({band.top() + band.rows(), band.page_height(), page_.height});
    for (int y = band.top(); y < last; ++y) {
      if (turned_) {
        turn_row(band, y);
        continue;
      }
      hold_row(band, y);
      if (rows_held_ == band_rows_) {
        print_head_band(0);
        sheet_.clear();
        rows_held_ = 0;
        send(out);
      }
    }
  }

  void end(ByteSink& out) override {
    if (turned_) {
      for (int first = 0; first < sheet_.rows(); first += band_rows_) {
        print_head_band(first);
        send(out);
      }
    } else if (rows_held_ > 0) {
      print_head_band(0);
    }
    if (ribbon_ != kBlackRibbon) put({kEsc, 'r', kBlackRibbon});
    if (line_spacing_changed_) put({kEsc, '2'});
    put({kFormFeed});
    send(out);
  }

 private:
  std::size_t bytes_per_column() const { return static_cast<std::size_t>(head_.column_dots / 8); }

  // Two colours: one black plane, any ink black. More: the four ribbon planes, each colour a
  // set of them (see kRibbons); the ink and colours past it black.
  void set_up_colours() {
    planes_ = page_.colours > 2 ? static_cast<int>(kRibbons.size()) : 1;
    plane_ribbon_.clear();
    for (int plane = 0; plane < planes_; ++plane) {
      plane_ribbon_.push_back(planes_ == 1 ? kBlackRibbon : kRibbons[static_cast<std::size_t>(plane)].code);
    }
    const int black_planes = 1 << (planes_ - 1);
    for (int colour = 0; colour < 256; ++colour) {
      int planes = 0;
      if (colour != 0 && planes_ > 1 && colour < page_.colours - 1) {
        const int primaries = colour & 7;
        for (int plane = 0; plane < planes_; ++plane) {
          const int bit = kRibbons[static_cast<std::size_t>(plane)].colour_bit;
          if (bit != 0 && (primaries & bit)) planes |= 1 << plane;
        }
      }
      if (colour != 0 && planes == 0) planes = black_planes;
      colour_planes_[static_cast<std::size_t>(colour)] = static_cast<std::uint8_t>(planes);
    }
  }

  // Calls `ink(x, planes)` for every pixel of page row y that is not paper, skipping paper 8
  // pixels at a time.
  template <typename Ink>
  void for_each_ink(const Raster& band, int y, Ink ink) const {
    const std::uint8_t* pixels = &band.pixels()[static_cast<std::size_t>(y - band.top()) * band.width()];
    const int width = page_.width;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, pixels + x, sizeof eight);
      if (eight == 0) continue;
      for (int i = x; i < x + 8; ++i) {
        if (pixels[i] != 0) ink(i, colour_planes_[pixels[i]]);
      }
    }
    for (; x < width; ++x) {
      if (pixels[x] != 0) ink(x, colour_planes_[pixels[x]]);
    }
  }

  void hold_row(const Raster& band, int y) {
    const int row = rows_held_++;
    for_each_ink(band, y, [&](int x, int planes) {
      for (int plane = 0; plane < planes_; ++plane) {
        if (planes & (1 << plane)) sheet_.set(plane, row, x);
      }
    });
  }

  // The page turned for a narrow carriage: the page's top faces the carriage's left end, and its
  // x runs up the sheet, so printer row r holds page column width - 1 - r and printer column c
  // page row c.
  void turn_row(const Raster& band, int y) {
    const int last_row = page_.width - 1;
    for_each_ink(band, y, [&](int x, int planes) {
      for (int plane = 0; plane < planes_; ++plane) {
        if (planes & (1 << plane)) sheet_.set(plane, last_row - x, y);
      }
    });
  }

  // The head band whose first row is sheet row `first`: rows past the sheet are paper.
  void print_head_band(int first) {
    const int phases = horizontal_->adjacent_dots ? 1 : 2;
    for (int pass = 0; pass < passes_; ++pass) {
      for (int plane = 0; plane < planes_; ++plane) {
        if (!sheet_.has_ink(plane)) continue;
        for (int phase = 0; phase < phases; ++phase) {
          const std::uint8_t mask = phases == 1 ? 0xFF : (phase == 0 ? 0xAA : 0x55);
          print_pass(first + pass, plane, mask);
        }
      }
      pending_feed_ += vertical_->feeds[static_cast<std::size_t>(pass)];
    }
  }

  // One bit image: the pins print sheet rows first, first + passes, ...; only the columns in
  // `column_mask` (bit 7 the first of every 8); nothing when no pin fires, and no trailing blank
  // columns.
  void print_pass(int first, int plane, std::uint8_t column_mask) {
    const std::size_t per_column = bytes_per_column();
    int last_block = -1;
    for (std::size_t group = 0; group < per_column; ++group) {
      std::array<const std::uint8_t*, 8> rows{};
      for (int pin = 0; pin < 8; ++pin) {
        const int row = first + passes_ * (static_cast<int>(group) * 8 + pin);
        rows[static_cast<std::size_t>(pin)] = row < sheet_.rows() ? sheet_.row(plane, row) : nullptr;
      }
      for (int block = 0; block < sheet_.row_bytes(); ++block) {
        std::uint64_t square = 0;
        for (int pin = 0; pin < 8; ++pin) {
          const std::uint8_t* row = rows[static_cast<std::size_t>(pin)];
          if (row) square |= static_cast<std::uint64_t>(row[block] & column_mask) << (56 - 8 * pin);
        }
        if (square == 0) continue;
        square = transposed(square);
        const int columns = std::min(8, sheet_.columns() - block * 8);
        for (int i = 0; i < columns; ++i) {
          const std::size_t column = static_cast<std::size_t>(block) * 8 + static_cast<std::size_t>(i);
          column_bytes_[column * per_column + group] = static_cast<std::uint8_t>(square >> (56 - 8 * i));
        }
        last_block = std::max(last_block, block);
      }
    }
    if (last_block < 0) return;
    const int reached = std::min((last_block + 1) * 8, sheet_.columns());
    std::size_t used = static_cast<std::size_t>(reached) * per_column;
    while (column_bytes_[used - 1] == 0) --used;
    const std::size_t columns = (used + per_column - 1) / per_column;
    used = columns * per_column;
    feed_paper();
    const std::uint8_t ribbon = plane_ribbon_[static_cast<std::size_t>(plane)];
    if (ribbon != ribbon_) {
      put({kEsc, 'r', ribbon});
      ribbon_ = ribbon;
    }
    const auto low = static_cast<std::uint8_t>(columns & 0xFF), high = static_cast<std::uint8_t>(columns >> 8);
    put({kEsc, '*', horizontal_->mode, low, high});
    job_.insert(job_.end(), column_bytes_.begin(), column_bytes_.begin() + static_cast<std::ptrdiff_t>(used));
    put({kCarriageReturn});
    std::fill(column_bytes_.begin(), column_bytes_.begin() + static_cast<std::ptrdiff_t>(used), 0);
  }

  // The paper advance owed by the passes and blank stretches since the last image.
  void feed_paper() {
    while (pending_feed_ >= head_.units_per_escape_j) {
      const int count = std::min(pending_feed_ / head_.units_per_escape_j, kLargestCount);
      put({kEsc, 'J', static_cast<std::uint8_t>(count)});
      pending_feed_ -= count * head_.units_per_escape_j;
    }
    if (pending_feed_ > 0) {
      put({kEsc, '+', static_cast<std::uint8_t>(pending_feed_), kLineFeed});
      line_spacing_changed_ = true;
      pending_feed_ = 0;
    }
  }

  // Byte by byte: GCC 12 at -O3 takes a list inserted into the emptied job for a write past its end.
  void put(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) job_.push_back(byte);
  }

  void send(ByteSink& out) {
    if (!job_.empty()) out.write(job_.data(), job_.size());
    job_.clear();
  }

  const Head& head_;
  PageFormat page_{};
  bool turned_ = false;
  const HorizontalDensity* horizontal_ = nullptr;
  const VerticalDensity* vertical_ = nullptr;
  int passes_ = 1;
  int band_rows_ = 8;
  int planes_ = 1;
  std::vector<std::uint8_t> plane_ribbon_;
  std::array<std::uint8_t, 256> colour_planes_{};
  Sheet sheet_;
  int rows_held_ = 0;  // of the head band being filled (wide carriage)
  std::vector<std::uint8_t> column_bytes_;
  std::uint8_t ribbon_ = kBlackRibbon;
  bool line_spacing_changed_ = false;
  int pending_feed_ = 0;  // feed units
  std::vector<std::uint8_t> job_;
};

}  // namespace

std::unique_ptr<RasterEncoder> make_epson9_encoder(PrinterModel) { return std::make_unique<EpsonEncoder>(kNinePin); }

std::unique_ptr<RasterEncoder> make_epson24_encoder(PrinterModel) {
  return std::make_unique<EpsonEncoder>(kTwentyFourPin);
}
