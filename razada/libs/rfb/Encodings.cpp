#include "rfb/Encodings.h"

#include <strings.h>

#include "plat/DString.h"

namespace rfb {

namespace {

struct EncodingEntry {
  int32_t number;
  const char* name;
};

// Name lookups walk the table in this order.
constexpr EncodingEntry kEncodings[] = {
    {encodingRaw, "Raw"},
    {encodingCopyRect, "CopyRect"},
    {encodingRRE, "RRE"},
    {encodingHextile, "Hextile"},
    {encodingZlib, "Zlib"},
    {encodingTRLE, "TRLE"},
    {encodingZRLE, "ZRLE"},
    {encodingZRLE2, "ZRLE2"},
    {encodingJPEG, "JPEG"},
    {encodingJRLE, "JRLE"},
    {pseudoEncodingCursor, "Cursor"},
    {pseudoEncodingCursorWithAlpha, "CursorWithAlpha"},
    {pseudoEncodingCursorWithAlphaOld, "CursorWithAlphaOld"},
    {pseudoEncodingDesktopSize, "DesktopSize"},
};

const char* knownName(int32_t encoding) {
  for (const EncodingEntry& e : kEncodings)
    if (e.number == encoding) return e.name;
  return nullptr;
}

}  // namespace

plat::String encodingName(int32_t encoding) {
  if (const char* name = knownName(encoding)) return plat::String(name);
  return plat::strFormat("[unknown encoding %d]", encoding);
}

int32_t encodingNum(const char* name) {
  if (!name) return -1;
  for (const EncodingEntry& e : kEncodings)
    if (strcasecmp(e.name, name) == 0) return e.number;
  return -1;
}

plat::String encodingListText(int32_t count, const int32_t* encodings) {
  if (count <= 0) return plat::String();
  plat::DString text;
  for (int32_t i = 0; i < count; i++) {
    if (i > 0) text.appendChar(' ');
    text.append(encodingName(encodings[i]).c_str());
    text.appendf("(%d)", encodings[i]);
  }
  return text.take();
}

}  // namespace rfb
