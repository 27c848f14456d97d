#include "rfb/RenderingHandler.h"

namespace rfb {

RenderingHandler::~RenderingHandler() = default;

}  // namespace rfb
