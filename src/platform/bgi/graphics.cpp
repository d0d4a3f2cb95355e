#include "graphics.h"

void closegraph() {
  // No graphics device can be opened in this build yet, so there is never one to close.
}
