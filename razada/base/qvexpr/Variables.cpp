/*
 * Sends and receives variable maps as a 16-bit count followed by entries of name, type byte and
 * value. Both directions use the same padding rule, so a change to one must be made in the other.
 * Reading can stop and resume between entries: VariableReader keeps the finished entries and the
 * number left, while stream checkpoints mark where the next call picks up.
 */
#include "qvexpr/Variables.h"

#include <cstring>

#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/Utf8.h"
#include "qvexpr/Expression.h"

namespace qvexpr {

namespace {

// Text and fill take whole blocks of 32 bytes, at least one.
int32_t paddedLength(int32_t length) { return ((length > 1 ? length : 1) + 31) / 32 * 32; }

}  // namespace

void writeVariables(const VariableMap& map, rdr::OutStream& out) {
  out.writeU16(static_cast<uint16_t>(map.size()));
  for (const auto& [name, value] : map) {
    out.writeString8(name.c_str());
    int type = value->typeCode();
    PLAT_ASSERTF(type == kTypeBool || type == kTypeNum || type == kTypeStr,
                 "variable %s of type %d cannot be sent", name.c_str(), type);
    out.writeU8(static_cast<uint8_t>(type));
    if (type == kTypeBool) {
      out.writeU8(value->asBool() ? 1 : 0);
    } else if (type == kTypeNum) {
      out.writeS32(value->asInt());
    } else {
      const char* text = static_cast<const ExpressionStr&>(*value).text();
      int32_t length = static_cast<int32_t>(strnlen(text, kMaxWireString));
      out.writeU16(static_cast<uint16_t>(length));
      out.writeBytes(text, length);
      // A text of 5 bytes is followed by 27 zeros, one of 32 by none; an empty one still takes 32,
      // the most this array must supply.
      static const uint8_t zeros[32] = {};
      out.writeBytes(zeros, paddedLength(length) - length);
    }
  }
}

void readVariables(VariableReader& reader, rdr::InStream& in, int32_t maxCount) {
  if (reader.remaining == -1) {
    int32_t count = in.readU16();
    if (count > maxCount) throw plat::ProtocolError("too many responses");
    reader.map.clear();
    in.setCheckpoint();
    reader.remaining = count;
  }
  // True only for a count of 0: an empty map is complete without reading an entry.
  if (reader.remaining < 1) {
    reader.remaining = -1;
    return;
  }
  for (;;) {
    plat::String name = in.readString8(true);
    if (!isValidId(name.get())) throw plat::ProtocolError("invalid id");
    int type = in.readU8();
    Value value;
    switch (type) {
      case kTypeBool:
        value = boolValue(in.readU8() != 0);
        break;
      case kTypeNum:
        value.reset(new ExpressionNum(in.readS32()));
        break;
      case kTypeStr: {
        int32_t length = in.readU16();
        if (length > kMaxWireString) throw rdr::StringTooLongException();
        plat::MBuf bytes;
        bytes.setSecure(true);
        bytes.assign(0, nullptr, length + 1);
        in.copyBytes(bytes.data(), length);
        // Without this the next name would be read from the padding.
        in.skip(paddedLength(length) - length);
        const char* text = reinterpret_cast<const char*>(bytes.data());
        value.reset(new ExpressionStr(plat::toValidUtf8(text, text + length)));
        break;
      }
      default:
        throw PLAT_PROTOCOL_ERROR("unexpected Expression response code %d", type);
    }
    if (!reader.map.emplace(name, value).second)
      throw PLAT_PROTOCOL_ERROR("duplicate id '%s'", name.c_str());
    // Set only once the entry is stored. Resuming from an earlier point would read the entry again
    // and fail on it as a duplicate.
    in.setCheckpoint();
    if (--reader.remaining == 0) {
      reader.remaining = -1;
      return;
    }
  }
}

}  // namespace qvexpr
