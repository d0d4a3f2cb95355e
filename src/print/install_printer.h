// Bringing the chosen printer into use: the dialogue, the driver installed with the graphics
// library once per name, the test load with the plot cancelled, and the opening of the printer
// device for the print.
#pragma once

#include <cstdint>

// Drivers made known to the graphics library in this run, so that no name is installed twice.
inline constexpr int INSTALLED_DRIVER_CAPACITY = 10;
extern char installed_driver_names[INSTALLED_DRIVER_CAPACITY][20];
extern std::int16_t installed_driver_numbers[INSTALLED_DRIVER_CAPACITY];
extern std::int16_t installed_driver_count;  // -1 until the table is first cleared
// The driver number the printer device is opened with; -1 until a printer is installed.
extern std::int16_t printer_driver_number;

// Runs the printer dialogue, installs the chosen driver and test-loads it: 0 when printing can be
// offered; -1 for no printer, a full table, a driver that does not load or a test load without
// status; otherwise the kit's status of the test load.
std::int16_t install_printer();
// The test load alone.
std::int16_t load_printer_driver();
// For the program's exit clean-ups: removes the scratch file of a vector driver's test load that a
// signal or exit() interrupted. Async-signal-safe; does nothing outside the test load.
void remove_interrupted_scratch_file();
// Opens the printer device for the print; afterwards getmaxx and getmaxy give the page.
void open_printer_device();
