// The graphics interface through which the program draws, on the screen and on printers.
#pragma once

// Closes the open graphics device and returns the screen to text mode.
void closegraph();
