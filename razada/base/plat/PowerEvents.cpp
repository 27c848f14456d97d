#include "plat/PowerEvents.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<PowerEvents*> source{nullptr};
}  // namespace

PowerCallback::~PowerCallback() = default;

void PowerCallback::powerSleep() {}

PowerEvents::~PowerEvents() = default;

PowerEvents* PowerEvents::installed() { return source.load(std::memory_order_acquire); }

void PowerEvents::install(PowerEvents* events) { source.store(events, std::memory_order_release); }

}  // namespace plat
