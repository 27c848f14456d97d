#include "os/SystemServices.h"

// The Linux answers of the platform services.
namespace os {

PlatformServices::~PlatformServices() = default;

uint64_t PlatformServices::beginActivity(uint64_t, const char*) { return 0; }

void PlatformServices::endActivity(uint64_t) {}

bool PlatformServices::setInfoValue(const char*, int) { return false; }

plat::String PlatformServices::securityMessage(int32_t) { return plat::String(""); }

bool PlatformServices::accessibilityTrusted(bool) { return true; }

void PlatformServices::touchDisplayStream(int, int, uint32_t) {}

bool PlatformServices::screenCaptureAllowed() { return true; }

}  // namespace os
