// The screen drawn in Unicode symbols for a terminal without pixel graphics. The drawing without
// its texts is reduced to the dots of the symbols (Braille: 2 x 4 dots a cell, in one colour on
// black; quadrants: 2 x 2 in two colours, for the Linux console) so that no line or dot of ink is
// lost, and the dotted grid is drawn faint. The screen's texts are written as terminal text, each whole on a row of its own among
// the texts it would run into, in their order from top to bottom; the picture's rows follow the
// texts, so that each stays beside what it labels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "presenter.h"
#include "symbols_reduction.h"

enum class SymbolSet { braille, quadrants };

// The colours a terminal takes: its 16 basic colours, 256 indexed colours, or 24-bit colour.
enum class TerminalColours { basic, indexed, direct };

struct SymbolsTerminal {
  int columns;
  int rows;
  SymbolSet symbols;
  TerminalColours colours;
};

// Where a screen text goes on the terminal: row and column (from 0) and which of its characters
// are shown (those on the screen); `shown` is false for a text wholly off the screen.
struct TextPlace {
  bool shown = false;
  int row = 0;
  int column = 0;
  std::size_t first = 0;
  std::size_t end = 0;
};

// How the picture takes the terminal: its size in cells, where each framebuffer pixel lands among
// the symbols' dots, and where each of the layers' texts is written. `fits` is false when the
// terminal is too small to show every text whole.
struct SymbolsLayout {
  bool fits = false;
  int columns = 0;
  int rows = 0;
  PixelMap dots;
  std::vector<TextPlace> texts;
};

SymbolsLayout symbols_layout(const ScreenLayers& layers, const SymbolsTerminal& terminal);

// What a terminal too small for the graph shows instead, on its first row.
inline constexpr std::string_view kTerminalTooSmall = "The terminal is too small for the graph: make it larger.";

// The most cells painted across and down: a terminal on the largest screens made (7680 x 4320
// pixels) in a font of 5 x 8 pixels. A terminal that says it is larger is painted this far.
inline constexpr int kMostPaintedColumns = 1536;
inline constexpr int kMostPaintedRows = 540;

// The bytes that draw the layers on the terminal from its top left corner (the caller has
// cleared it), or the one line that says it is too small. With the picture every cell of the
// terminal is written, black around the picture, so that the graph reads the same on a light and
// a dark terminal theme. The cursor ends at the start of the picture's last row, nothing scrolls,
// and the colours are reset.
std::string symbols_picture(const ScreenLayers& layers, const SymbolsTerminal& terminal);
