#include "hosted/OfferManager.h"

namespace hosted {

OfferManager::Owner::~Owner() = default;
OfferManager::DirectOffer::~DirectOffer() = default;
OfferManager::~OfferManager() = default;

}  // namespace hosted
