#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "encoder.h"
#include "palette.h"

namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr int kHeaderSize = 128;
constexpr int kLongestRun = 63;
constexpr std::uint8_t kRunMark = 0xC0;
constexpr std::uint8_t kPaletteMark = 0x0C;
constexpr int kPaletteEntries = 256;

constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};

enum class Layout { two_colours, sixteen_colours, colours_256 };

Layout layout_for(int colours) {
  if (colours <= 2) return Layout::two_colours;
  if (colours <= 16) return Layout::sixteen_colours;
  return Layout::colours_256;
}

// Colour `index` of a 16- or 256-colour file: paper white, the EGA colours, a grey ramp, ink black.
Rgb palette_colour(int index, int ink) {
  if (index == 0) return kWhite;
  if (index == ink) return kBlack;
  // The EGA colours 1 to 14 between the paper and the ink.
  if (index < 15) {
    const std::uint32_t rgb = kEgaPalette[static_cast<std::size_t>(index)];
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)};
  }
  auto grey = static_cast<std::uint8_t>(255 - index);
  return {grey, grey, grey};
}

void put_le16(std::uint8_t* at, int value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

class PcxEncoder : public RasterEncoder {
 public:
  void begin(const PageFormat& page, ByteSink& out) override {
    page_ = page;
    layout_ = layout_for(page.colours);
    bits_per_pixel_ = layout_ == Layout::colours_256 ? 8 : 1;
    planes_ = layout_ == Layout::sixteen_colours ? 4 : 1;
    int line_bytes = (page.width * bits_per_pixel_ + 7) / 8;
    bytes_per_line_ = line_bytes + line_bytes % 2;
    scan_line_.assign(static_cast<std::size_t>(planes_ * bytes_per_line_), 0);
    // A byte may take two when encoded (a literal of 0xC0 or more).
    encoded_.clear();
    encoded_.reserve(scan_line_.size() * 2);
    write_header(out);
  }

  void band(const Raster& band, ByteSink& out) override {
    int last = std::min({band.top() + band.rows(), band.page_height(), page_.height});
    for (int y = band.top(); y < last; ++y) {
      fill_scan_line(band, y);
      encode_scan_line();
      out.write(encoded_.data(), encoded_.size());
    }
  }

  void end(ByteSink& out) override {
    if (layout_ != Layout::colours_256) return;
    std::vector<std::uint8_t> palette;
    palette.reserve(1 + 3 * kPaletteEntries);
    palette.push_back(kPaletteMark);
    for (int index = 0; index < kPaletteEntries; ++index) {
      Rgb colour = palette_colour(index, kPaletteEntries - 1);
      palette.insert(palette.end(), colour.begin(), colour.end());
    }
    out.write(palette.data(), palette.size());
  }

 private:
  void write_header(ByteSink& out) const {
    std::array<std::uint8_t, kHeaderSize> header{};
    header[0] = 10;  // ZSoft
    header[1] = 5;   // version 3.0, the one with a 256-colour palette
    header[2] = 1;   // RLE
    header[3] = static_cast<std::uint8_t>(bits_per_pixel_);
    put_le16(&header[8], page_.width - 1);
    put_le16(&header[10], page_.height - 1);
    put_le16(&header[12], page_.x_dpi);
    put_le16(&header[14], page_.y_dpi);
    std::uint8_t* colour_map = &header[16];
    if (layout_ == Layout::two_colours) {
      // Bit 0 white, bit 1 black: readers that follow the palette and those that show a set bit
      // black (ImageMagick among them) then both show paper white and ink black.
      std::copy(kWhite.begin(), kWhite.end(), colour_map);
      std::copy(kBlack.begin(), kBlack.end(), colour_map + 3);
    } else {
      for (int index = 0; index < 16; ++index) {
        Rgb colour = palette_colour(index, 15);
        std::copy(colour.begin(), colour.end(), colour_map + 3 * index);
      }
    }
    header[65] = static_cast<std::uint8_t>(planes_);
    put_le16(&header[66], bytes_per_line_);
    put_le16(&header[68], 1);  // colour or monochrome
    out.write(header.data(), header.size());
  }

  // Page row `y` as the file's bytes: each plane's bytes in turn, pad bits zero.
  void fill_scan_line(const Raster& band, int y) {
    std::fill(scan_line_.begin(), scan_line_.end(), 0);
    int columns = std::min(band.width(), page_.width);
    for (int x = 0; x < columns; ++x) {
      std::uint8_t colour = band.at(x, y);
      if (layout_ == Layout::colours_256) {
        scan_line_[static_cast<std::size_t>(x)] = colour;
      } else if (layout_ == Layout::two_colours) {
        if (colour != 0) set_pixel_bit(0, x);  // ink is the black bit
      } else {
        for (int plane = 0; plane < planes_; ++plane) {
          if (colour & (1u << plane)) set_pixel_bit(plane, x);
        }
      }
    }
    // Columns the raster lacks stay paper: zero bits in every layout.
  }

  void set_pixel_bit(int plane, int x) {
    std::size_t byte = static_cast<std::size_t>(plane * bytes_per_line_ + x / 8);
    scan_line_[byte] = static_cast<std::uint8_t>(scan_line_[byte] | (0x80u >> (x % 8)));
  }

  // Runs stop at each plane's end, so that no run crosses a plane or the scan line.
  void encode_scan_line() {
    encoded_.clear();
    for (int plane = 0; plane < planes_; ++plane) {
      auto from = scan_line_.begin() + plane * bytes_per_line_;
      auto plane_end = from + bytes_per_line_;
      while (from != plane_end) {
        std::uint8_t value = *from;
        auto run_end = from + 1;
        while (run_end != plane_end && *run_end == value && run_end - from < kLongestRun) ++run_end;
        auto count = static_cast<int>(run_end - from);
        if (count > 1 || value >= kRunMark) {
          encoded_.push_back(static_cast<std::uint8_t>(kRunMark | count));
        }
        encoded_.push_back(value);
        from = run_end;
      }
    }
  }

  PageFormat page_{};
  Layout layout_ = Layout::two_colours;
  int bits_per_pixel_ = 1;
  int planes_ = 1;
  int bytes_per_line_ = 0;
  std::vector<std::uint8_t> scan_line_;
  std::vector<std::uint8_t> encoded_;
};

}  // namespace

std::unique_ptr<RasterEncoder> make_pcx_encoder(PrinterModel) { return std::make_unique<PcxEncoder>(); }
