// The run's fixed sequence of steps, which calls every subsystem.
#pragma once

#include "output.h"

// The run: program directory, arguments, banner, and the later steps in their order; the ports
// print on `ports` where the ports setting chose a device or a queue.
void run_sequence(int argument_count, char** arguments, const PortDestinations& ports);
