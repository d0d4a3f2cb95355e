#include <cstdio>

#include "bgiprt.h"
#include "print_run.h"
#include "printer_params.h"

void report_print_status() {
  long objects = 0, raster_k = 0;
  unsigned passes = 0;
  const int status = bgiprt_read_status(&objects, &raster_k, &passes);
  if (status > 0) std::printf("Printer driver error: %s\n", bgiprt_status_text(status));
  if (status == 0) {
    std::printf("Plot statistics: %ld objects plotted, %ldK raster buffer, %u raster pass(es)\n", objects, raster_k,
                passes);
  }
  // A print that failed has not written its file: the kit left no partial page there.
  if (printer_params.file_output && status <= 0) std::printf("Output written to %s\n", printer_params.file_name);
}
