#include "encoder.h"

std::unique_ptr<Encoder> make_pcl_encoder(PclPrinter) { return nullptr; }
