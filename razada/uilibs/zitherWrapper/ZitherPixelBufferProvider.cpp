#include "zitherWrapper/ZitherPixelBufferProvider.h"

namespace ztw {

ZitherPixelBufferProvider::ZitherPixelBufferProvider() = default;
ZitherPixelBufferProvider::~ZitherPixelBufferProvider() = default;

}  // namespace ztw
