/*
 * Fixes the text, short name and kAuth flag for every thrower.
 */
#include "rfb/BadIdException.h"

namespace rfb {

BadIdException::BadIdException() : ConnClose("Bad peer identity", "BadId", kAuth) {}

BadIdException::~BadIdException() = default;

}  // namespace rfb
