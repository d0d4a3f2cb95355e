#include "encoder.h"

std::unique_ptr<Encoder> make_epson_encoder(int) { return nullptr; }
