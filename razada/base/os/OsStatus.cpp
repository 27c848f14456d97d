#include "os/OsStatus.h"

#include "plat/DString.h"

namespace os {

namespace {

constexpr int32_t fourCc(const char (&c)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(c[3])));
}

// Audio queue errors from -66687 up to -66667, in order.
const char* const kQueueErrors[] = {
    "kAudioQueueErr_InvalidBuffer",        "kAudioQueueErr_BufferEmpty",
    "kAudioQueueErr_DisposalPending",      "kAudioQueueErr_InvalidProperty",
    "kAudioQueueErr_InvalidPropertySize",  "kAudioQueueErr_InvalidParameter",
    "kAudioQueueErr_CannotStart",          "kAudioQueueErr_InvalidDevice",
    "kAudioQueueErr_BufferInQueue",        "kAudioQueueErr_InvalidRunState",
    "kAudioQueueErr_InvalidQueueType",     "kAudioQueueErr_Permissions",
    "kAudioQueueErr_InvalidPropertyValue", "kAudioQueueErr_PrimeTimedOut",
    "kAudioQueueErr_CodecNotFound",        "kAudioQueueErr_InvalidCodecAccess",
    "kAudioQueueErr_QueueInvalidated",     "kAudioQueueErr_TooManyTaps",
    "kAudioQueueErr_InvalidTapContext",    "kAudioQueueErr_RecordUnderrun",
    "kAudioQueueErr_InvalidTapType",
};
static_assert(sizeof kQueueErrors / sizeof kQueueErrors[0] == 21);

struct Named {
  int32_t status;
  const char* name;
};

const Named kOthers[] = {
    {-66632, "kAudioQueueErr_EnqueueDuringReset"},
    {-66626, "kAudioQueueErr_InvalidOfflineMode"},
    {fourCc("stop"), "kAudioHardwareNotRunningError"},
    {fourCc("what"), "kAudioHardwareUnspecifiedError"},
    {fourCc("who?"), "kAudioHardwareUnknownPropertyError"},
    {fourCc("!siz"), "kAudioHardwareBadPropertySizeError"},
    {fourCc("nope"), "kAudioHardwareIllegalOperationError"},
    {fourCc("!obj"), "kAudioHardwareBadObjectError"},
    {fourCc("!dev"), "kAudioHardwareBadDeviceError"},
    {fourCc("!str"), "kAudioHardwareBadStreamError"},
    {fourCc("unop"), "kAudioHardwareUnsupportedOperationError"},
    {fourCc("!dat"), "kAudioDeviceUnsupportedFormatError"},
    {fourCc("!hog"), "kAudioDevicePermissionsError"},
};

const char* knownName(int32_t status) {
  if (status >= -66687 && status <= -66667) return kQueueErrors[status + 66687];
  for (const Named& n : kOthers)
    if (n.status == status) return n.name;
  return nullptr;
}

}  // namespace

plat::String osStatusText(int32_t status) {
  const char* name = knownName(status);
  return plat::strFormat("%s (%d)", name ? name : "Unknown error", status);
}

OSStatusException::OSStatusException(const char* operation, int32_t status) : status_(status) {
  setType("OSStatus");
  plat::String text = osStatusText(status);
  if (operation && *operation) appendf("%s: ", operation);
  append(text.get());
}

OSStatusException::~OSStatusException() = default;

}  // namespace os
