// Saves a raster as a PNG picture a person can look at, in the 16 colours of the EGA palette.
#pragma once

#include <string>

#include "raster.h"

// Writes `raster` to `path`; colour 0 is `paper_white` ? white : black. False when it cannot.
bool write_png(const Raster& raster, const std::string& path, bool paper_white = false);
