// The test-results object's header under its former name, for the code that still includes it by
// that name.
#pragma once

#include "results_file.h"
