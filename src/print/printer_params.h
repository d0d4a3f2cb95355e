// The printer parameters: every choice of the printer dialogue, read by the driver installation,
// the opening of the printer device and the print report.
#pragma once

#include <cstdint>

#include "printer_mode.h"

// Room of each text of the record: 80 characters and the terminating zero.
inline constexpr int PRINTER_TEXT_LENGTH = 81;

// The parts of a printer mode besides the driver's own mode number: the port, and the flag that
// says the graph is being shown on the screen while the printer prints.
inline constexpr std::int16_t PORT_LPT1 = kPortLpt1;
inline constexpr std::int16_t PORT_LPT2 = kPortLpt2;
inline constexpr std::int16_t PORT_COM1 = kPortCom1;
inline constexpr std::int16_t PORT_COM2 = kPortCom2;
inline constexpr std::int16_t MODE_GRAPH_SHOWN = kGraphShownBit;

struct PrinterParams {
  char printer_name[PRINTER_TEXT_LENGTH];  // the driver to install; empty: no printer
  std::int16_t printer_mode;               // the driver's mode number plus the port value
  std::int16_t file_output;                // 1: the output goes to file_name
  char file_name[PRINTER_TEXT_LENGTH];
  std::int16_t pcx_output;  // 1: the PCX bitmap writer
  char pcx_file_name[PRINTER_TEXT_LENGTH];
  std::uint16_t pcx_width;
  std::uint16_t pcx_height;
  std::uint16_t pcx_colours;  // 2, 16 or 256
  std::int16_t vector_output;  // 1: a plotter or PostScript driver
};

// The run's printer parameters: all zero until the dialogue has filled them.
extern PrinterParams printer_params;
