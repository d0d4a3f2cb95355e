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
