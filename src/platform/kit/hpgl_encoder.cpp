#include "encoder.h"

std::unique_ptr<Encoder> make_hpgl_encoder(bool) { return nullptr; }
