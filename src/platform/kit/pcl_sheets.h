// The sheets the HP printers of PCL take: PCL's page size number (ESC &l#A), the sheet's length
// in dots at 300 dpi, and the LaserJet's inset of the landscape logical page from the sheet's left
// end. The catalogue lists no PCL or HP-GL/2 paper that is not here (checked where it is built).
#pragma once

#include <array>
#include <optional>

#include "encoder.h"

struct PclSheet {
  Paper paper;
  int page_size;
  int long_dots;
  int landscape_inset;
};

inline constexpr std::array<PclSheet, 3> kPclSheets = {{
    {.paper = Paper::letter, .page_size = 2, .long_dots = 3300, .landscape_inset = 60},
    {.paper = Paper::legal, .page_size = 3, .long_dots = 4200, .landscape_inset = 60},
    {.paper = Paper::a4, .page_size = 26, .long_dots = 3508, .landscape_inset = 59},
}};

constexpr std::optional<PclSheet> pcl_sheet(Paper paper) {
  for (const PclSheet& sheet : kPclSheets) {
    if (sheet.paper == paper) return sheet;
  }
  return std::nullopt;
}
