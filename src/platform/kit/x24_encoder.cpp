#include "encoder.h"

std::unique_ptr<Encoder> make_x24_encoder() { return nullptr; }
