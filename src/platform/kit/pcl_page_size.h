// PCL's page size numbers (ESC &l#A) for the sheets the HP printers take.
#pragma once

#include "encoder.h"

// The number of `paper`; letter's for a sheet PCL is not given here.
constexpr int pcl_page_size(Paper paper) {
  switch (paper) {
    case Paper::legal: return 3;
    case Paper::a4: return 26;
    default: return 2;
  }
}
