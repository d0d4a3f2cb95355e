// IBM Proprinter X24 (XL24 on the wide carriage) with AGM off: the page in passes of 24 dots
// printed with the native `ESC [ g` graphics, the paper fed 24/180 in a pass in 1/180 in units.
// A narrow carriage prints across the page's y, so its page is kept whole and turned at the end;
// a wide carriage prints across the page's x, so its bands are printed as they come.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoder.h"

namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kFormFeed = 0x0C;
constexpr int kPins = 24;
constexpr int kBytesPerColumn = kPins / 8;
// ESC [ \ 04 00 00 00 00 u: `ESC 3` and `ESC J` count in 1/u in. The printer starts in 1/216, in
// which a 24/180 in pass cannot be fed exactly.
constexpr unsigned char kVerticalUnit180 = 180;
constexpr unsigned char kVerticalUnitDefault = 216;
// A pass of 24 dots 1/180 in apart, in 1/180 in units.
constexpr int kPassFeed = kPins;
// ESC J takes one byte, and 0 is no feed.
constexpr int kLongestFeed = 255;
// ESC [ g modes with 24 dots a column: 180 dots per inch across, and 360, at which the printer
// fires no pin in two neighbouring columns.
constexpr unsigned char kDensity180 = 11;
constexpr unsigned char kDensity360 = 12;

class X24Encoder : public RasterEncoder {
 public:
  void begin(const PageFormat& page, ByteSink& out) override {
    page_ = page;
    turned_ = page.paper == Paper::continuous;
    // The head's dots per inch: along the page's y on a narrow carriage, along its x on a wide one.
    const int across_dpi = turned_ ? page.y_dpi : page.x_dpi;
    density_ = across_dpi >= 360 ? kDensity360 : kDensity180;
    columns_ = turned_ ? page.height : page.width;
    pending_feed_ = 0;
    if (turned_) {
      row_bytes_ = (static_cast<std::size_t>(page.width) + 7) / 8;
      page_bits_.assign(row_bytes_ * static_cast<std::size_t>(std::max(page.height, 0)), 0);
    }
    // No ESC @: that reset is Epson's. The one setting the job changes is the vertical unit, set
    // here and put back to the printer's default before the form feed.
    set_vertical_unit(kVerticalUnit180, out);
  }

  void band(const Raster& band, ByteSink& out) override {
    const int last_row = std::min(band.top() + band.rows(), page_.height);
    if (turned_) {
      for (int y = band.top(); y < last_row; ++y) {
        std::uint8_t* row = &page_bits_[static_cast<std::size_t>(y) * row_bytes_];
        for (int x = 0; x < page_.width; ++x) {
          if (band.at(x, y) != 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
      }
      return;
    }
    for (int top = band.top(); top < last_row && !out.failed(); top += kPins) {
      // Head column = page x; pin = page row, the rows past the page paper.
      print_pass(
          [&](int column, int pin) { return top + pin < last_row && band.at(column, top + pin) != 0; }, out);
    }
  }

  void end(ByteSink& out) override {
    if (turned_) print_turned_page(out);
    if (out.failed()) return;
    set_vertical_unit(kVerticalUnitDefault, out);
    out.write(&kFormFeed, 1);
  }

 private:
  // The page lies on the sheet with its top along the carriage's left edge and its x running up
  // the sheet (as on the PostScript sheet): head column = page y, and the first pass holds the
  // page's last columns.
  void print_turned_page(ByteSink& out) {
    for (int first_row = 0; first_row < page_.width && !out.failed(); first_row += kPins) {
      print_pass(
          [&](int column, int pin) {
            const int x = page_.width - 1 - (first_row + pin);
            return x >= 0 && (page_bits_[static_cast<std::size_t>(column) * row_bytes_ + x / 8] & (0x80 >> (x % 8))) != 0;
          },
          out);
    }
  }

  // One pass of 24 dots: `ink(column, pin)` says whether the pin (0 the top) fires in the head
  // column. An all-paper pass only moves the paper.
  template <typename Ink>
  void print_pass(const Ink& ink, ByteSink& out) {
    pass_.assign(static_cast<std::size_t>(columns_) * kBytesPerColumn, 0);
    bool any_ink = false;
    for (int column = 0; column < columns_; ++column) {
      std::uint8_t* bytes = &pass_[static_cast<std::size_t>(column) * kBytesPerColumn];
      for (int pin = 0; pin < kPins; ++pin) {
        if (!ink(column, pin)) continue;
        bytes[pin / 8] |= static_cast<std::uint8_t>(0x80 >> (pin % 8));
        any_ink = true;
      }
    }
    if (any_ink) {
      feed(pending_feed_, out);
      pending_feed_ = 0;
      if (density_ == kDensity360) {
        // Neighbouring columns cannot both fire: the even columns, then the odd ones, unfed.
        print_columns(0, 2, out);
        print_columns(1, 2, out);
      } else {
        print_columns(0, 1, out);
      }
    }
    // The feed waits for the next pass with ink, so that a run of paper is one feed and the
    // page's end is left to the form feed.
    pending_feed_ += kPassFeed;
  }

  // Prints the pass's columns first, first + step, ... (the others left out), up to the last
  // that has a dot, and returns the head.
  void print_columns(int first, int step, ByteSink& out) {
    std::vector<std::uint8_t> data(pass_.size(), 0);
    int used_columns = 0;
    for (int column = first; column < columns_; column += step) {
      const std::size_t at = static_cast<std::size_t>(column) * kBytesPerColumn;
      std::copy_n(pass_.begin() + static_cast<std::ptrdiff_t>(at), kBytesPerColumn,
                  data.begin() + static_cast<std::ptrdiff_t>(at));
      if (pass_[at] != 0 || pass_[at + 1] != 0 || pass_[at + 2] != 0) used_columns = column + 1;
    }
    if (used_columns == 0) return;
    // The count takes in the mode byte.
    const std::size_t count = static_cast<std::size_t>(used_columns) * kBytesPerColumn + 1;
    const unsigned char command[] = {kEscape, '[', 'g', static_cast<unsigned char>(count % 256),
                                     static_cast<unsigned char>(count / 256), density_};
    out.write(command, sizeof command);
    out.write(data.data(), count - 1);
    out.write(&kCarriageReturn, 1);
  }

  static void feed(int units, ByteSink& out) {
    while (units > 0) {
      const int step = std::min(units, kLongestFeed);
      const unsigned char command[] = {kEscape, 'J', static_cast<unsigned char>(step)};
      out.write(command, sizeof command);
      units -= step;
    }
  }

  static void set_vertical_unit(unsigned char unit, ByteSink& out) {
    const unsigned char command[] = {kEscape, '[', '\\', 4, 0, 0, 0, 0, unit};
    out.write(command, sizeof command);
  }

  PageFormat page_{};
  bool turned_ = false;
  unsigned char density_ = kDensity180;
  int columns_ = 0;
  int pending_feed_ = 0;
  // The turned page, 1 bit a pixel (set: ink), row by row, each row a whole number of bytes.
  std::size_t row_bytes_ = 0;
  std::vector<std::uint8_t> page_bits_;
  // The pass being printed: 3 bytes a head column, the top pin in the first byte's high bit.
  std::vector<std::uint8_t> pass_;
};

}  // namespace

std::unique_ptr<RasterEncoder> make_x24_encoder(PrinterModel) { return std::make_unique<X24Encoder>(); }
