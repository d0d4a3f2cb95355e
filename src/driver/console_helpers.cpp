#include "console_helpers.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "graphics.h"
#include "timer.h"

namespace {

// The fixed number added to each character of the banner's fourth line, besides its position.
constexpr std::uint16_t kBannerScramble = 7;

// The banner's fourth line, "Battery Test Graphs", kept scrambled: each character's code plus its
// position plus kBannerScramble, then the word that unscrambles to 0.
constexpr std::array<std::uint16_t, 20> kBannerSubtitle = {
    73, 105, 125, 126, 112, 126, 134, 46, 99, 117, 132, 134, 51, 91, 135, 119, 135, 128, 140, 26,
};

// Code page 437 box-drawing characters.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC',
               kHorizontal = '\xCD', kVertical = '\xBA';
constexpr int kBoxInside = 51;

std::string box_line(char left, std::string_view inside, char right) {
  return "    " + std::string(1, left) + std::string(inside) + std::string(1, right) + "\n";
}

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace

void show_banner() {
  console::Console& screen = console::console();
  screen.clear_screen();
  screen.write("\n\n\n\n");
  std::string rule(kBoxInside, kHorizontal);
  screen.write(box_line(kTopLeft, rule, kTopRight));
  screen.write(box_line(kVertical, spaces(22) + "The" + spaces(26), kVertical));
  screen.write(box_line(kVertical, spaces(21) + "Voltaris" + spaces(22), kVertical));
  screen.write("    " + std::string(1, kVertical) + spaces(15));
  for (std::uint16_t position = 0;; ++position) {
    std::uint16_t character = kBannerSubtitle[position] - position - kBannerScramble;
    if (character == 0) break;
    screen.put_char(static_cast<char>(character));
  }
  screen.write(spaces(17) + std::string(1, kVertical) + "\n");
  screen.write(box_line(kVertical, spaces(20) + "v1.50" + spaces(26), kVertical));
  screen.write(box_line(kBottomLeft, rule, kBottomRight));
  screen.write("\n\n\nInitializing ");
  for (int k = 0; k < 3; ++k) {
    screen.write(".");
    pause_tenths(static_cast<std::uint16_t>(3 - k));
  }
  screen.write("\n");
  std::fflush(stdout);
}

std::uint16_t read_timer_counter() { return console::interval_timer_counter(); }

void pause_tenths(std::uint16_t tenths) {
  // The float and double factors are those of the timer's arithmetic: 100000.0 as a float,
  // 1.19318 as a double.
  auto target = static_cast<std::uint32_t>(tenths * 100000.0f * 1.19318);
  std::uint16_t previous = read_timer_counter();
  std::uint32_t elapsed = 0;
  while (elapsed < target) {
    std::uint16_t current = read_timer_counter();
    elapsed += static_cast<std::uint16_t>(previous - current);
    previous = current;
  }
}

void wait_for_key() {
  console::Console& screen = console::console();
  screen.write("<hit any key to continue>");
  screen.read_key();
  screen.write("\r");
  screen.clear_to_end_of_line();
}

void fatal_error(std::string_view message) {
  closegraph();
  console::console().write(message);
  std::exit(0);
}
