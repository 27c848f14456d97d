#pragma once

#include <vector>

#include "plat/String.h"

namespace os {

// Appends the calling thread's stack, one symbolised line per frame (at most
// 62), leaving out this function's own frame.
void getStackTrace(std::vector<plat::String>& lines);

}  // namespace os
