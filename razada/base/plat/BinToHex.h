#pragma once

#include <cstddef>

#include "plat/String.h"

namespace plat {

// Two lower-case hexadecimal digits per byte.
String binToHex(size_t length, const void* bytes);

// The digit of a value 0 to 15; anything else fails a throwing check.
char hexDigit(int i);

}  // namespace plat
