#pragma once

#include "loc/Catalogue.h"

namespace rtp {

// The texts of the media receivers in five languages, added to the
// translation store once per process.
void registerStrings();
const loc::Catalogue& catalogue();

}  // namespace rtp
