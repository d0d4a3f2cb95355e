#include <cctype>
#include <cstdio>

#include "console.h"
#include "graphics.h"
#include "print_run.h"
#include "printer_params.h"
#include "select_printer.h"

namespace {

constexpr unsigned char kEsc = console::KEY_ESC;
constexpr unsigned char kPrintKey = 'p';

// Screens with more than 200 rows get a taller box with more room between its two lines.
constexpr int kShortScreenMaxY = 199;

// With more than four colours the box is blue with green text and black border and shadow;
// otherwise it is background with foreground border, shadow and text.
struct BoxColours {
  int box, border, shadow, text;
};
constexpr BoxColours kManyColours = {BLUE, BLACK, BLACK, GREEN};
constexpr BoxColours kFewColours = {0, 1, 1, 1};

struct PromptBox {
  int left, top, right, bottom;
  int centre_x, first_line_y, second_line_y;
};

// The box sits near the top right corner, sized in cells of the bitmap font.
PromptBox prompt_box(int cell_width, int cell_height) {
  const bool tall = getmaxy() > kShortScreenMaxY;
  PromptBox box{};
  box.right = getmaxx() - 8 * cell_width;
  box.left = box.right - 20 * cell_width;
  box.top = 6 * cell_height;
  box.bottom = box.top + static_cast<int>((tall ? 3.5 : 2.5) * cell_height);
  box.centre_x = box.left + 10 * cell_width;
  box.first_line_y = box.top + cell_height;
  box.second_line_y = tall ? static_cast<int>(box.top + cell_height + 1.5 * cell_height)
                           : box.top + 2 * cell_height;
  return box;
}

void write_two_lines(const PromptBox& box, int colour, const char* first, const char* second) {
  setcolor(colour);
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  outtextxy(box.centre_x, box.first_line_y, first);
  outtextxy(box.centre_x, box.second_line_y, second);
}

// Waits for P or Esc, beeping at every other key; true for P.
bool print_key_chosen() {
  for (;;) {
    const int character = std::tolower(console::console().read_key().character);
    if (character == kPrintKey) return true;
    if (character == kEsc) return false;
    error_beep();
  }
}

std::int16_t ask_in_text() {
  std::fputs("Ready to print (ESC aborts)  ", stdout);
  return console::console().read_key().character == kEsc ? 0 : 1;
}

// The prompt box's colours and place on the screen as it is now, in cells of the bitmap font.
struct Prompt {
  BoxColours colours;
  PromptBox box;
};

Prompt prompt_on_screen() {
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 0);
  return {getmaxcolor() > 3 ? kManyColours : kFewColours, prompt_box(textwidth("H"), textheight("H"))};
}

// Clears inside the border, which stays, for the lines that say the print has begun.
void show_printing(const Prompt& prompt) {
  setfillstyle(SOLID_FILL, prompt.colours.box);
  bar(prompt.box.left + 2, prompt.box.top + 2, prompt.box.right - 2, prompt.box.bottom - 2);
  write_two_lines(prompt.box, prompt.colours.text, "Printing", "Hit Esc to quit.");
}

// The prompt box with its shadow and two lines, and once the print has begun, its lines that say so.
void draw_prompt_box(bool printing) {
  const Prompt prompt = prompt_on_screen();
  const PromptBox& box = prompt.box;
  const int cell_width = textwidth("H"), cell_height = textheight("H");
  setfillstyle(SOLID_FILL, prompt.colours.box);
  bar(box.left, box.top, box.right, box.bottom);
  setcolor(prompt.colours.border);
  // A two-colour screen keeps the thin border.
  if (getmaxcolor() > 2) setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  rectangle(box.left, box.top, box.right, box.bottom);
  setfillstyle(SOLID_FILL, prompt.colours.shadow);
  bar(box.left + cell_width / 2, box.bottom + 1, box.right + cell_width / 2, box.bottom + cell_height / 2);
  bar(box.right + 1, box.top + cell_height / 2, box.right + cell_width / 2, box.bottom);
  write_two_lines(box, prompt.colours.text, "Press 'P' to print", "Press ESC to exit");
  if (printing) show_printing(prompt);
}

std::int16_t ask_in_graph() {
  // The print run must know the graph stays on the screen, whatever the answer.
  printer_params.printer_mode |= MODE_GRAPH_SHOWN;

  draw_prompt_box(false);
  // A screen drawn again at another size gets the box again, laid out for it.
  bool printing = false;
  const ScreenRepaint box_again([&printing] { draw_prompt_box(printing); });
  if (!print_key_chosen()) return 0;
  printing = true;
  show_printing(prompt_on_screen());
  return 1;
}

}  // namespace

std::int16_t ask_ready_to_print(std::int16_t graph_shown) {
  return graph_shown ? ask_in_graph() : ask_in_text();
}
