#include "qvauth/SAuthProto.h"

namespace qvauth {

SAuthProtoCallback::~SAuthProtoCallback() = default;
SAuthProto::~SAuthProto() = default;
SAuthProtoFactory::~SAuthProtoFactory() = default;

}  // namespace qvauth
