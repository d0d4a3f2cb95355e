// The kit's settings: where the next printer device writes, the devices or queues the ports print
// on, the PCX picture, the band buffer and whom a print reports to. The program owns one and gives it to use_printer_kit; the bgiprt_set_*
// operations fill it in.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "output.h"

class PrintReporter;

// The PCX bitmap writer's picture.
struct PcxSettings {
  unsigned width = 0, height = 0, colours = 0;
};

struct KitSettings {
  // A page is rendered this many bytes (one a pixel) at a time.
  static constexpr std::size_t kDefaultBandBytes = 512 * 1024;

  std::string output_file;  // the next device writes here instead of its port
  int output_descriptor = -1;  // or to this open descriptor, which stays the caller's
  PortDestinations ports;  // what the ports setting chose for the ports
  std::string job_title;   // a queue's job is titled so (UTF-8)
  std::optional<PcxSettings> pcx;
  std::size_t band_bytes = kDefaultBandBytes;
  // Shown the progress, polled for Esc and asked about a printer that is not ready; with none, a
  // print shows nothing, is never aborted and gives up on a printer that is not ready.
  PrintReporter* reporter = nullptr;
  // The files no print writes, under any name or link: the test-results file being graphed.
  std::function<bool(const struct stat&)> never_written;
};
