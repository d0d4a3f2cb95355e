// HP PCL raster graphics for the LaserJet II, the DeskJet 500C, the PaintJet and the ThinkJet. All
// four print raster rows across the sheet's shorter side while the page's x runs along its longer
// side, so the page is collected turned, one bit a pixel per colour plane, and the raster is sent
// at the end: ESC *b#W rows (ESC *b#V for every plane of a row but the last) between the start and
// the end of raster graphics, then FF, with ESC E before and after the job.
//
// The turn: the page's top faces the sheet's left edge and its x runs up the sheet, so sent row r
// is page column width - 1 - r, and bit c of a row is page row c.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoder.h"
#include "palette.h"
#include "pcl_sheets.h"

namespace {

constexpr char kEsc = '\x1b';
constexpr char kFormFeed = '\x0c';
constexpr int kUnitsPerInch = 300;  // PCL units of the cursor position
constexpr std::size_t kFlushBytes = 64 * 1024;

// Compression methods of ESC *b#M (a row's bytes: as they are; count and byte pairs; PackBits).
enum Method : int { kPlain = 0, kRunLength = 1, kPackBits = 2 };

// How each printer is driven.
//
// Compression: the LaserJet II (the laserjet model) takes unencoded rows
// only; it ignores ESC *b#M and would print compressed rows as raw bytes, so its rows go plain.
// The DeskJet 500C takes methods 0 to 3: its rows go in PackBits (2), or plain where that is
// shorter, the method switched inside the row's first command; delta row (3) is left out, as how
// its seed rows work with three planes is not known well enough. The PaintJet's methods are taken
// as 0 and 1, which is not confirmed: run-length (1), with the same plain fall-back per row. The
// ThinkJet has no compression.
//
// Blank rows: the DeskJet skips them with ESC *b#Y; the others take a zero-length row each (on the
// PaintJet with three planes a row of white, since its paper is all plane bits set). Blank rows
// after the last ink are not sent: FF ejects the sheet.
//
// Colour: the LaserJet and the ThinkJet print one plane; the DeskJet three ink planes, cyan,
// magenta and yellow, black as all three (the colour cartridge, which the dialogue asks for, has no
// black ink), whatever the page's colours; the PaintJet one plane for 2 colours (palette 0 white,
// 1 black: believed, not confirmed) and otherwise three planes, red, green and blue lit, so black
// is none and the paper all three. The PaintJet prints its 16 colours in its 8, since the original
// PaintJet has no fourth plane and how its palette is programmed is not known well enough.
enum class Planes { one, ink, lit_when_coloured };

struct Printer {
  PrinterModel model;
  bool page_set_up;          // ESC &l#a0O and the cursor position before raster graphics
  bool resolution_command;   // ESC *t#R
  std::vector<Method> methods;  // the first is set at the start; each row takes the shortest
  bool skips_rows;           // ESC *b#Y
  const char* start;         // raster graphics' start
  Planes planes;
  // ESC *r#U for one plane and for three ("": not sent).
  const char* one_plane_command;
  const char* three_plane_command;
  bool places_landscape_page;  // the first row is placed where the landscape logical page starts
};

const Printer kPrinters[] = {
    {.model = PrinterModel::laserjet,
     .page_set_up = true,
     .resolution_command = true,
     .methods = {kPlain},
     .skips_rows = false,
     .start = "*r1A",
     .planes = Planes::one,
     .one_plane_command = "",
     .three_plane_command = "",
     .places_landscape_page = true},
    {.model = PrinterModel::deskjet500c,
     .page_set_up = true,
     .resolution_command = true,
     .methods = {kPackBits, kPlain},
     .skips_rows = true,
     .start = "*r1A",
     .planes = Planes::ink,
     .one_plane_command = "",
     .three_plane_command = "*r-3U",
     .places_landscape_page = false},
    {.model = PrinterModel::paintjet,
     .page_set_up = false,
     .resolution_command = true,
     .methods = {kRunLength, kPlain},
     .skips_rows = false,
     .start = "*r0A",
     .planes = Planes::lit_when_coloured,
     .one_plane_command = "*r1U",
     .three_plane_command = "*r3U",
     .places_landscape_page = false},
    {.model = PrinterModel::thinkjet,
     .page_set_up = false,
     .resolution_command = false,
     .methods = {kPlain},
     .skips_rows = false,
     .start = "*rA",
     .planes = Planes::one,
     .one_plane_command = "",
     .three_plane_command = "",
     .places_landscape_page = false},
};

// The inks of a colour as cyan (bit 0), magenta (bit 1) and yellow (bit 2): the paper none, the
// ink and colours past it black. A page of 8 colours has PCL's simple-colour palette (1 cyan,
// 2 magenta, 3 blue, 4 yellow, 5 green, 6 red); one of 16 the EGA colours, cyan inked where the EGA
// colour has less than half its red, magenta its green, yellow its blue, and a colour that would
// come out white (light grey) black, so that nothing drawn is lost.
int inks_of(int colour, int colours) {
  if (colour == 0) return 0;
  if (colour >= colours - 1) return 7;
  if (colours <= 8) return colour;
  if (colour >= static_cast<int>(kEgaPalette.size())) return 7;
  const std::uint32_t rgb = kEgaPalette[static_cast<std::size_t>(colour)];
  const int inks = ((rgb >> 16 & 0xFF) < 0x80 ? 1 : 0) | ((rgb >> 8 & 0xFF) < 0x80 ? 2 : 0) | ((rgb & 0xFF) < 0x80 ? 4 : 0);
  return inks == 0 ? 7 : inks;
}

// PackBits: a run of 2 to 128 equal bytes as control byte 1 - count and the byte; other bytes as
// literals of up to 128 after control byte count - 1. Two equal bytes inside a literal stay in it.
void pack_bits(const std::uint8_t* data, std::size_t count, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < count) {
    std::size_t run = 1;
    while (i + run < count && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    const std::size_t first = i;
    while (i < count && i - first < 128 && !(i + 2 < count && data[i] == data[i + 1] && data[i] == data[i + 2])) ++i;
    out.push_back(static_cast<std::uint8_t>(i - first - 1));
    out.insert(out.end(), data + first, data + i);
  }
}

// Run-length: each run of 1 to 256 equal bytes as its count - 1 and the byte.
void run_length(const std::uint8_t* data, std::size_t count, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < count) {
    std::size_t run = 1;
    while (i + run < count && run < 256 && data[i + run] == data[i]) ++run;
    out.push_back(static_cast<std::uint8_t>(run - 1));
    out.push_back(data[i]);
    i += run;
  }
}

void encode(Method method, const std::uint8_t* data, std::size_t count, std::vector<std::uint8_t>& out) {
  out.clear();
  switch (method) {
    case kPlain: out.assign(data, data + count); break;
    case kRunLength: run_length(data, count, out); break;
    case kPackBits: pack_bits(data, count, out); break;
  }
}

std::size_t digits(std::size_t number) { return std::to_string(number).size(); }

class PclEncoder : public RasterEncoder {
 public:
  explicit PclEncoder(const Printer& printer) : printer_(printer) {}

  void begin(const PageFormat& page, ByteSink& out) override {
    page_ = page;
    rows_ = std::max(page.width, 0);
    row_bytes_ = static_cast<std::size_t>(std::max(page.height, 0) + 7) / 8;
    set_up_planes();
    for (std::vector<std::uint8_t>& plane : planes_) plane.assign(static_cast<std::size_t>(rows_) * row_bytes_, 0);
    blank_row_.assign(row_bytes_, 0);
    sent_.assign(planes_.size(), std::vector<std::uint8_t>(row_bytes_));
    encoded_.assign(printer_.methods.size(), std::vector<std::vector<std::uint8_t>>(planes_.size()));
    method_ = printer_.methods.front();
    job_.clear();
    write_set_up();
    send(out);
  }

  void band(const Raster& band, ByteSink& out) override {
    static_cast<void>(out);
    const int last = std::min({band.top() + band.rows(), band.page_height(), page_.height});
    const int width = std::min(band.width(), page_.width);
    for (int y = std::max(band.top(), 0); y < last; ++y) {
      const std::uint8_t* pixels = &band.pixels()[static_cast<std::size_t>(y - band.top()) * band.width()];
      int x = 0;
      for (; x + 8 <= width; x += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, pixels + x, sizeof eight);
        if (eight == 0) continue;
        for (int i = x; i < x + 8; ++i) turn_pixel(i, y, pixels[i]);
      }
      for (; x < width; ++x) turn_pixel(x, y, pixels[x]);
    }
  }

  void end(ByteSink& out) override {
    int blank_rows = 0;
    for (int row = 0; row < rows_ && !out.failed(); ++row) {
      if (blank(row)) {
        ++blank_rows;
        continue;
      }
      skip_rows(blank_rows);
      blank_rows = 0;
      std::vector<const std::uint8_t*> planes;
      for (const std::vector<std::uint8_t>& plane : planes_) planes.push_back(plane.data() + offset(row));
      send_row(planes);
      if (job_.size() >= kFlushBytes) send(out);
    }
    put("*rB");
    job_ += kFormFeed;
    put("E");
    send(out);
  }

 private:
  void set_up_planes() {
    const bool colour =
        printer_.planes == Planes::ink || (printer_.planes == Planes::lit_when_coloured && page_.colours > 2);
    planes_.assign(colour ? 3 : 1, {});
    lit_planes_ = colour && printer_.planes == Planes::lit_when_coloured;
    for (int c = 0; c < 256; ++c) {
      const int inks = inks_of(c, page_.colours);
      colour_planes_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(colour ? inks : (inks != 0 ? 1 : 0));
    }
  }

  void write_set_up() {
    put("E");
    if (printer_.page_set_up) put("&l" + std::to_string(pcl_sheet(page_.paper).value().page_size) + "a0O");
    if (printer_.resolution_command) put("*t" + std::to_string(page_.x_dpi) + "R");
    const char* planes_command = planes_.size() == 3 ? printer_.three_plane_command : printer_.one_plane_command;
    if (*planes_command) put(planes_command);
    put("*r" + std::to_string(page_.height) + "S");
    if (method_ != kPlain) put("*b" + std::to_string(method_) + "M");
    if (printer_.page_set_up) put("*p0x" + std::to_string(top_position()) + "Y");
    put(printer_.start);
  }

  // The first row's position down the sheet, in 1/300 in. On the LaserJet the page's x = 0 lies at
  // the landscape logical page's left edge, where the driver's page was measured. Across the sheet
  // the raster starts at the portrait logical page's left edge (X = 0): the turned page (2450 dots
  // on letter, 2380 on A4) is wider than that logical page (2400, 2338), whose edges lie 25 and 21
  // dots inside the landscape printable area's, so the rows are sent whole and the printer clips
  // their last 50 (42) dots there: the page's bottom rows, which the graph keeps clear. The DeskJet
  // starts at the top of its logical page (X = 0, Y = 0); its large bottom margin lies below the
  // page, which takes 10.0 in of letter's 11 and 10.9 of A4's 11.69.
  int top_position() const {
    if (!printer_.places_landscape_page) return 0;
    const PclSheet sheet = pcl_sheet(page_.paper).value();
    const long long length = static_cast<long long>(rows_) * kUnitsPerInch / std::max(page_.x_dpi, 1);
    return static_cast<int>(std::max(0LL, sheet.long_dots - sheet.landscape_inset - length));
  }

  std::size_t offset(int row) const { return static_cast<std::size_t>(row) * row_bytes_; }

  void turn_pixel(int x, int y, std::uint8_t colour) {
    const int inks = colour_planes_[colour];
    if (inks == 0) return;
    const std::size_t at = offset(rows_ - 1 - x) + static_cast<std::size_t>(y >> 3);
    const auto bit = static_cast<std::uint8_t>(0x80 >> (y & 7));
    for (std::size_t plane = 0; plane < planes_.size(); ++plane) {
      if (inks & (1 << plane)) planes_[plane][at] |= bit;
    }
  }

  bool blank(int row) const {
    for (const std::vector<std::uint8_t>& plane : planes_) {
      const std::uint8_t* bytes = plane.data() + offset(row);
      if (std::any_of(bytes, bytes + row_bytes_, [](std::uint8_t b) { return b != 0; })) return false;
    }
    return true;
  }

  void skip_rows(int count) {
    if (count == 0) return;
    if (printer_.skips_rows) {
      put("*b" + std::to_string(count) + "Y");
      return;
    }
    const std::vector<const std::uint8_t*> paper(planes_.size(), blank_row_.data());
    for (int i = 0; i < count; ++i) send_row(paper);
  }

  // One row, a plane a command, in the method that makes it shortest. Ink-plane rows end at their
  // last ink byte (a short row is paper past its end); lit planes are sent whole.
  void send_row(const std::vector<const std::uint8_t*>& ink) {
    std::vector<std::size_t> lengths(planes_.size());
    for (std::size_t plane = 0; plane < planes_.size(); ++plane) {
      std::vector<std::uint8_t>& bytes = sent_[plane];
      if (lit_planes_) {
        for (std::size_t i = 0; i < row_bytes_; ++i) bytes[i] = static_cast<std::uint8_t>(~ink[plane][i]);
        lengths[plane] = row_bytes_;
      } else {
        std::size_t length = row_bytes_;
        while (length > 0 && ink[plane][length - 1] == 0) --length;
        std::copy(ink[plane], ink[plane] + length, bytes.begin());
        lengths[plane] = length;
      }
    }
    std::size_t best = 0, best_cost = SIZE_MAX;
    for (std::size_t m = 0; m < printer_.methods.size(); ++m) {
      const Method method = printer_.methods[m];
      std::size_t cost = method == method_ ? 0 : 1 + digits(static_cast<std::size_t>(method));
      for (std::size_t plane = 0; plane < planes_.size(); ++plane) {
        encode(method, sent_[plane].data(), lengths[plane], encoded_[m][plane]);
        cost += encoded_[m][plane].size() + digits(encoded_[m][plane].size());
      }
      if (cost < best_cost) best = m, best_cost = cost;
    }
    const Method method = printer_.methods[best];
    for (std::size_t plane = 0; plane < planes_.size(); ++plane) {
      const std::vector<std::uint8_t>& data = encoded_[best][plane];
      std::string command = "*b";
      if (plane == 0 && method != method_) command += std::to_string(method) + "m";
      command += std::to_string(data.size()) + (plane + 1 < planes_.size() ? "V" : "W");
      put(command);
      job_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    method_ = method;
  }

  void put(const std::string& command) {
    job_ += kEsc;
    job_ += command;
  }

  void send(ByteSink& out) {
    if (!job_.empty()) out.write(job_.data(), job_.size());
    job_.clear();
  }

  const Printer& printer_;
  PageFormat page_{};
  int rows_ = 0;               // sent rows: the page's columns
  std::size_t row_bytes_ = 0;  // the page's rows, 8 a byte, the first in bit 7
  std::vector<std::vector<std::uint8_t>> planes_;  // ink, one bit a dot
  bool lit_planes_ = false;    // planes are sent inverted: a bit says the primary is lit
  std::array<std::uint8_t, 256> colour_planes_{};
  std::vector<std::uint8_t> blank_row_;
  std::vector<std::vector<std::uint8_t>> sent_;  // a row's planes as sent before compression
  std::vector<std::vector<std::vector<std::uint8_t>>> encoded_;  // per candidate method, per plane
  Method method_ = kPlain;
  std::string job_;
};

}  // namespace

// The catalogue speaks PCL only for the models here (checked by the kit's tests), so a model
// without a row is a fault of the program, never printed as another printer's page.
std::unique_ptr<RasterEncoder> make_pcl_encoder(PrinterModel printer) {
  const auto known = std::ranges::find(kPrinters, printer, &Printer::model);
  if (known == std::end(kPrinters)) throw std::logic_error("PCL has no printer row for this model");
  return std::make_unique<PclEncoder>(*known);
}
