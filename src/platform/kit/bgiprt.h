// The printer-driver kit's operations that the program calls besides the graphics interface.
#pragma once

// Video mode: save remembers the text mode shown before graphics; restore returns the screen to it
// (after a screen device closed, or while one is still open).
void bgiprt_save_video_mode();
void bgiprt_restore_video_mode();

// Hold keeps the graphics library from recording or restoring the video mode, so that the graph
// stays on the screen while a printer device is open; release gives the library its own marker
// back.
void bgiprt_hold_screen();
void bgiprt_release_screen();

// --- Printing ---
// The kit's status codes: the outcome of the last closed plot.
enum bgiprt_status {
  BGIPRT_NO_STATUS = -1,
  BGIPRT_OK = 0,
  BGIPRT_NO_MEMORY = 16,
  BGIPRT_WRITE_ERROR = 17,
  BGIPRT_OPEN_ERROR = 18,
  BGIPRT_NO_PAPER = 19,
  BGIPRT_IO_ERROR = 20,
  BGIPRT_OFFLINE = 21,
  BGIPRT_ABORTED = 22,
};

struct KitSettings;

// Makes the kit the graphics library's loader of printer drivers: initgraph with an installed
// printer driver then reads NAME.BGI from the path it is given (or the image registered for it).
// The pending configuration below is kept in `settings`, the caller's, which must outlive the
// kit's use; a printer device takes the settings as they stand when it opens.
void use_printer_kit(KitSettings& settings);
// The kit lets go of the caller's settings and loads no more printer drivers; until use_printer_kit
// is called again the bgiprt_set_* operations fail and change nothing.
void stop_using_printer_kit();

class PrintReporter;
// The reporter of the prints to come, kept in the settings in use; none for prints that show
// nothing and are never aborted.
void set_print_reporter(PrintReporter* reporter);

// A driver file that loaded is kept for the rest of the run and not read again; this forgets them
// all, so that the next load reads its file anew (for a harness that loads many files in a run).
void forget_loaded_printer_drivers();

// The driver held in the program for registerbgidriver, so that it needs no driver file: its name
// and its image (the printers table names it).
extern const char held_driver_name[];
extern const unsigned char held_driver_image[];

// Pending configuration, taken by the next printer device that opens.
void bgiprt_clear_config();
// The next printer device writes to the file `name` instead of its port. 1, or 0 for no name.
int bgiprt_set_output_file(const char* name);
// The next printer device writes to the open file descriptor `fd` instead of its port or a named
// file, from where its offset stands; the descriptor stays the caller's, open after the plot. 1, or
// 0 for a negative descriptor.
int bgiprt_set_output_descriptor(int fd);
// The PCX bitmap writer's picture: 0 and nothing done unless colours is 2, 16 or 256, width and
// height are not 0 and the name is not empty; otherwise the pending configuration is cleared and
// the size, colours and output file set. 1 when set.
int bgiprt_set_pcx_output(unsigned width, unsigned height, unsigned colours, const char* name);
// The open printer device's plot is thrown away when it closes, and nothing is written. 1, or 0
// when no printer device is open.
int bgiprt_cancel_plot();
// The status of the last closed plot and its figures, which reading consumes: afterwards, and
// before any plot, BGIPRT_NO_STATUS with figures 0.
int bgiprt_read_status(long* objects_plotted, long* raster_buffer_k, unsigned* raster_passes);
// "BGIPRT: " and the text of a status.
const char* bgiprt_status_text(int status);
// What the kit tells of the status last read by bgiprt_read_status beyond its text (the CUPS queue
// whose printer is not known to take the page, and what prints on it); empty when nothing.
const char* bgiprt_status_explanation();
