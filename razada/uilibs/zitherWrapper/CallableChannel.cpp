#include "zitherWrapper/CallableChannel.h"

namespace ztw {

CallableChannel::~CallableChannel() = default;

}  // namespace ztw
