/*
 * Serves the filled readings table and the graph's title. The title is typed in place on the
 * console, the extremes come from one pass over the stored readings, and a cursor kept in the
 * object hands the readings out one by one. That cursor is shared, so two walks cannot overlap and
 * a new walk needs a rewind first.
 */
#include <cstring>

#include "console.h"
#include "edit_field.h"
#include "results_file.h"

namespace {

// The title field: 60 printable characters.
constexpr int kTitleWidth = 60;

template <typename Beyond>
Reading column_by_column(const TestResults& results, Beyond beyond) {
  // The result need not be a stored reading: (10, 5.0, 1.2) and (20, 4.0, 1.5) have the minimum
  // (10, 4.0, 1.2). With nothing stored, the first slot comes back as it is.
  Reading extreme = results.readings[0];
  for (int i = 0; i < results.num_data_records; ++i) {
    const Reading& reading = results.readings[i];
    if (beyond(reading.time, extreme.time)) extreme.time = reading.time;
    if (beyond(reading.chan1, extreme.chan1)) extreme.chan1 = reading.chan1;
    if (beyond(reading.chan2, extreme.chan2)) extreme.chan2 = reading.chan2;
  }
  return extreme;
}

}  // namespace

void TestResults::enter_title() {
  console::Console& screen = console::console();
  screen.write("Enter a title that you want printed with your discharge curve\n   [");
  int column = screen.cursor_column();
  int row = screen.cursor_row();
  screen.move_cursor(column + kTitleWidth, row);
  screen.write("]");
  screen.move_cursor(column, row);
  char title_template[kTitleWidth + 1];
  std::memset(title_template, '*', kTitleWidth);
  title_template[kTitleWidth] = '\0';
  edit_field(title, sizeof title, title_template, nullptr);
  screen.write("\n");
}

Reading TestResults::min_reading() const {
  return column_by_column(*this, [](auto a, auto b) { return a < b; });
}

Reading TestResults::max_reading() const {
  return column_by_column(*this, [](auto a, auto b) { return a > b; });
}

void TestResults::rewind_readings() { reading_cursor = 0; }

bool TestResults::next_reading(Reading& reading) {
  if (reading_cursor == num_data_records) return false;
  reading = readings[reading_cursor++];
  return true;
}
