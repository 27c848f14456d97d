#pragma once

#include "plat/ConfigParameter.h"

namespace plat {

// Defined with the string utilities, which every program links.

// Physical units per millimetre, for converting physical sizes to pixels.
extern IntParameter ppmm;
// Text size on this system in percent of the normal size.
extern IntParameter textSizeFactor;

}  // namespace plat
