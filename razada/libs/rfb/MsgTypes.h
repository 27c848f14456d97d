#pragma once

#include <cstdint>

#include "rfb/Encodings.h"

namespace rfb {

// Client messages.
constexpr int msgTypeSetPixelFormat = 0;
constexpr int msgTypeSetEncodings = 2;
constexpr int msgTypeFramebufferUpdateRequest = 3;
constexpr int msgTypeKeyEvent = 4;
constexpr int msgTypePointerEvent = 5;
constexpr int msgTypeClientCutText = 6;
constexpr int msgTypeClientInit = 16;

// Server messages.
constexpr int msgTypeFramebufferUpdate = 0;
constexpr int msgTypeSetColourMapEntries = 1;
constexpr int msgTypeBell = 2;
constexpr int msgTypeServerCutText = 3;
constexpr int msgTypeFramebufferUpdateStart = 4;
constexpr int msgTypeFramebufferUpdateEnd = 5;
constexpr int msgTypeServerInit = 16;

// Both directions, from version 4 on.
constexpr int msgTypeExtensionEnable = 17;
constexpr int msgTypeExtensionMsg = 18;
constexpr int msgTypeCloseReason = 19;
constexpr int msgTypeSync = 20;

// The security phase of versions 5 and 6, both directions.
constexpr int msgTypeCipherSuites = 21;
constexpr int msgTypeKeyMsg = 22;
constexpr int msgTypeSecExchange = 23;
// Version 6, both directions: an SDP offer or answer; from the server: a cursor.
constexpr int msgTypeSdp = 25;
constexpr int msgTypeCursor = 26;

// A rectangle message of version 4 and later: bit 15 set, the encoding in
// the low 15 bits.
constexpr int msgTypeRectFlag = 0x8000;

// Sync identifiers.
constexpr uint32_t syncIdPfChange = 0xBFC4AC9E;
constexpr uint32_t syncIdRoundTrip = 0x20CCD721;
constexpr uint32_t syncIdKeepAlive = 0xCEEBA117;

}  // namespace rfb
