#include "io/MtuModel.h"

#include "plat/ConfigParameter.h"

namespace io {

namespace {

plat::IntParameter gSctpMinMtu(
    "SctpMinMtu", "The minimum packet size (in bytes) to try when performing path MTU detection.",
    500, false, nullptr, 200, 1500);
plat::IntParameter gSctpMaxMtu(
    "SctpMaxMtu", "The maximum packet size (in bytes) to try when performing path MTU detection.",
    1500, false, nullptr, 200, 1500);
plat::IntParameter gSctpFallbackMtu(
    "SctpFallbackMtu",
    "The MTU (in bytes) to use on platforms where MTU path detection is not supported. This is "
    "clamped to the range [SctpMinMtu, SctpMaxMtu].",
    1200, false, nullptr, 200, 1500);

}  // namespace

plat::IntParameter& MtuModel::minParam() { return gSctpMinMtu; }
plat::IntParameter& MtuModel::maxParam() { return gSctpMaxMtu; }
plat::IntParameter& MtuModel::fallbackParam() { return gSctpFallbackMtu; }
int32_t MtuModel::configMin() { return gSctpMinMtu.getInt() & ~3; }
int32_t MtuModel::configMax() { return gSctpMaxMtu.getInt() & ~3; }
int32_t MtuModel::configFallback() { return gSctpFallbackMtu.getInt() & ~3; }

}  // namespace io
