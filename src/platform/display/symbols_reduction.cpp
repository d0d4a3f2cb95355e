/*
 * Shrinks a frame of colour numbers in two stages. A map, made evenly or handed in by the caller,
 * sends source columns and rows to picture columns and rows; it is turned round into source
 * ranges, and the colours in each picture pixel's rectangle are counted to choose one colour and
 * its weight. The optional second stage works in place on that result and uses the weights to cut
 * the colours in each symbol cell. Colour 0 is background throughout, and any other colour wins
 * over it.
 */
#include "symbols_reduction.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kColours = 16;

// Keeps the low four bits, so the result can index the 16-entry arrays: 17 becomes 1.
int colour_number(int colour) { return colour & (kColours - 1); }

// The most frequent colour in `counts` from colour `first` on; of equals, the lower number.
int most_frequent(const std::array<int, kColours>& counts, int first) {
  // With all counts zero this returns `first`, so a caller must check the count before it takes
  // the result as a colour found.
  int best = first;
  for (int colour = first + 1; colour < kColours; ++colour) {
    if (counts[colour] > counts[best]) best = colour;
  }
  return best;
}

// For each picture index along one axis, the first source index that lands on it; one more entry
// ends the last. A picture index that no source reaches gets an empty range.
std::vector<int> range_starts(const std::vector<int>& target_of, int size) {
  std::vector<int> starts(static_cast<std::size_t>(size) + 1, static_cast<int>(target_of.size()));
  // Going backwards lets the lowest source index be written last. For targets {0, 0, 2, 2} and
  // size 3 the starts become {0, 4, 2, 4}.
  for (int source = static_cast<int>(target_of.size()); source-- > 0;) {
    const int target = std::clamp(target_of[static_cast<std::size_t>(source)], 0, size - 1);
    starts[static_cast<std::size_t>(target)] = source;
  }
  // An unreached index still holds the end value and takes the start of the next one: {0, 4, 2, 4}
  // becomes {0, 2, 2, 4}, so index 1 has the empty range 2 to 2.
  for (int target = size; target-- > 0;) {
    starts[static_cast<std::size_t>(target)] =
        std::min(starts[static_cast<std::size_t>(target)], starts[static_cast<std::size_t>(target) + 1]);
  }
  return starts;
}

// Leaves in each cell black where it has black and its weightiest ink colour; where the cell has
// no black and `two_inks`, also its second weightiest ink colour. The other ink takes the
// weightiest ink colour.
void fewer_colours_a_cell(ReducedPicture& picture, int cell_width, int cell_height, bool two_inks) {
  for (int cell_y = 0; cell_y + cell_height <= picture.height; cell_y += cell_height) {
    for (int cell_x = 0; cell_x + cell_width <= picture.width; cell_x += cell_width) {
      std::array<int, kColours> weights{};
      std::array<bool, kColours> present{};
      for (int y = cell_y; y < cell_y + cell_height; ++y) {
        for (int x = cell_x; x < cell_x + cell_width; ++x) {
          // Adds source pixels, not picture pixels, so one dot full of ink can outweigh several
          // dots that hold a trace of another.
          weights[picture.at(x, y)] += picture.weights[picture.index(x, y)];
          present[picture.at(x, y)] = true;
        }
      }
      const bool second_ink = two_inks && !present[0];
      if (std::count(present.begin() + 1, present.end(), true) <= (second_ink ? 2 : 1)) continue;
      const int main_ink = most_frequent(weights, 1);
      // Black as the second colour leaves black pixels untouched in the recolouring below.
      int second = 0;
      if (second_ink) {
        // Below zero, the main ink cannot be chosen again. With weights 5 for colour 4, 3 for
        // colour 2 and 1 for colour 14, colours 4 and 2 stay and 14 becomes 4.
        weights[main_ink] = -1;
        second = most_frequent(weights, 1);
      }
      for (int y = cell_y; y < cell_y + cell_height; ++y) {
        for (int x = cell_x; x < cell_x + cell_width; ++x) {
          const std::uint8_t colour = picture.at(x, y);
          if (colour != main_ink && colour != second) {
            picture.colours[picture.index(x, y)] = static_cast<std::uint8_t>(main_ink);
          }
        }
      }
    }
  }
}

}  // namespace

PixelMap even_map(const Raster& frame, int width, int height) {
  PixelMap map{width, height, {}, {}};
  map.column_of.resize(static_cast<std::size_t>(frame.width()));
  for (int x = 0; x < frame.width(); ++x) {
    // The product is taken in 64 bits so that it cannot overflow an int. Rounding down keeps the
    // last column inside: 639 * 160 / 640 is 159.
    map.column_of[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(x) * width / frame.width());
  }
  map.row_of.resize(static_cast<std::size_t>(frame.rows()));
  for (int y = 0; y < frame.rows(); ++y) {
    map.row_of[static_cast<std::size_t>(y)] = static_cast<int>(static_cast<long long>(y) * height / frame.rows());
  }
  return map;
}

ReducedPicture ink_preserving_reduction(const Raster& frame, const PixelMap& map, const Raster* patterned) {
  ReducedPicture picture;
  picture.width = map.width;
  picture.height = map.height;
  const std::size_t size = static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height);
  picture.colours.assign(size, 0);
  picture.weights.assign(size, 0);
  if (map.width <= 0 || map.height <= 0) return picture;
  const std::vector<int> column_starts = range_starts(map.column_of, map.width);
  const std::vector<int> row_starts = range_starts(map.row_of, map.height);
  for (int target_y = 0; target_y < map.height; ++target_y) {
    for (int target_x = 0; target_x < map.width; ++target_x) {
      std::array<int, kColours> counts{}, patterned_counts{};
      for (int y = row_starts[static_cast<std::size_t>(target_y)]; y < row_starts[static_cast<std::size_t>(target_y) + 1];
           ++y) {
        for (int x = column_starts[static_cast<std::size_t>(target_x)];
             x < column_starts[static_cast<std::size_t>(target_x) + 1]; ++x) {
          const int colour = colour_number(frame.at(x, frame.top() + y));
          // Black is counted as plain even under the pattern, so a patterned area without ink
          // stays background.
          if (patterned && colour != 0 && patterned->at(x, frame.top() + y)) {
            ++patterned_counts[colour];
          } else {
            ++counts[colour];
          }
        }
      }
      const int ink = most_frequent(counts, 1);
      const int patterned_ink = most_frequent(patterned_counts, 1);
      const std::size_t i = picture.index(target_x, target_y);
      // A single plain ink pixel beats any number of patterned ones. With 10 black, 5 patterned of
      // colour 15 and 1 plain of colour 4, the result is colour 4 with weight 1; without the plain
      // one it is colour 8 with weight 5.
      if (counts[ink] > 0) {
        picture.colours[i] = static_cast<std::uint8_t>(ink);
        picture.weights[i] = counts[ink];
      } else if (patterned_counts[patterned_ink] > 0) {
        picture.colours[i] = static_cast<std::uint8_t>(faint_colour(patterned_ink));
        picture.weights[i] = patterned_counts[patterned_ink];
      } else {
        picture.weights[i] = counts[0];
      }
    }
  }
  return picture;
}

ReducedPicture ink_preserving_reduction(const Raster& frame, int width, int height) {
  return ink_preserving_reduction(frame, even_map(frame, width, height));
}

int faint_colour(int colour) {
  // Only entry 0 is 0, so faint ink never turns into background.
  static constexpr std::array<int, kColours> kFaint = {0, 1, 2, 3, 4, 5, 6, 8, 8, 1, 2, 3, 4, 5, 6, 8};
  return kFaint[static_cast<std::size_t>(colour_number(colour))];
}

// Relies on the weights the reduction left. In a cell with black it does the same as
// one_ink_a_cell.
void two_colours_a_cell(ReducedPicture& picture, int cell_width, int cell_height) {
  fewer_colours_a_cell(picture, cell_width, cell_height, true);
}

void one_ink_a_cell(ReducedPicture& picture, int cell_width, int cell_height) {
  fewer_colours_a_cell(picture, cell_width, cell_height, false);
}
