/*
 * Gives both interfaces their virtual destructors, defined once, out of line.
 */
#include "sso/Initiator.h"

namespace sso {

Initiator::~Initiator() = default;
InitiatorFactory::~InitiatorFactory() = default;

}  // namespace sso
