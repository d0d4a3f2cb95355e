// The curves: each channel's readings joined in stored order, and, when both channels are drawn,
// each curve marked once with a small circle and its name.
#include "graph.h"
#include "graphics.h"

namespace {

// One channel's part of a reading, and where its curve takes its name.
struct Channel {
  std::int16_t axis;
  float Reading::*value;
  std::uint32_t mark_multiplier;  // named at the first reading whose time times this passes the end
  const char* name;
};

}  // namespace

void Graph::draw_curves() {
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  use_label_style();
  setlinestyle(SOLID_LINE, 0, line_thickness);

  // Channel one's name waits only when channel two is drawn too, and channel two's only after
  // channel one was drawn: the names tell two curves apart.
  bool label_two_pending = false;
  const Channel channels[2] = {{1, &Reading::chan1, 4, "chan1"}, {2, &Reading::chan2, 2, "chan2"}};
  for (const Channel& channel : channels) {
    if (lowest.*channel.value == NO_VALUE) continue;
    test_results->rewind_readings();
    bool label_pending;
    if (channel.axis == 1) {
      label_pending = lowest.chan2 != NO_VALUE;
      label_two_pending = true;
    } else {
      label_pending = label_two_pending;
    }

    Reading reading{};
    bool started = false;
    while (!started && test_results->next_reading(reading)) started = reading.*channel.value != NO_VALUE;
    if (!started) continue;
    moveto(time_to_x(reading.time), voltage_to_y(channel.axis, reading.*channel.value));

    while (test_results->next_reading(reading)) {
      if (reading.*channel.value == NO_VALUE) continue;
      const std::int16_t x = time_to_x(reading.time);
      const std::int16_t y = voltage_to_y(channel.axis, reading.*channel.value);
      lineto(x, y);
      // In 64 bits, so that the times of a test near the largest time do not wrap around.
      if (label_pending && std::uint64_t{reading.time} * channel.mark_multiplier > highest.time) {
        circle(x, y, 3);
        moverel(4, -4);
        draw_text_here(channel.name);
        moveto(x, y);
        label_pending = false;
      }
    }
  }
}
