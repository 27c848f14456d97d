#include "zitherWrapper/ZitherTexture.h"

namespace ztw {

ZitherTexture::~ZitherTexture() = default;

}  // namespace ztw
