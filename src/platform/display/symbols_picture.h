// The framebuffer drawn in Unicode symbols for a terminal without pixel graphics: the picture is
// reduced to the terminal's cells so that no line or dot of ink is lost, turned into block symbols
// by chafa, and the framebuffer's texts are written over it as real terminal text.
#pragma once

#include <span>
#include <string>

#include "presenter.h"
#include "raster.h"

// The bytes that draw `frame` and `texts` on a screen of `columns` x `rows` cells from its top
// left corner (the caller has cleared it), in 256 colours or in true colour.
std::string symbols_picture(const Raster& frame, std::span<const ScreenText> texts, int columns, int rows,
                            bool true_colour);
