#pragma once

#include <string>

#include "plat/Json.h"

namespace hratest {

// The object of a JSON text, parsed as a cloud body is.
inline plat::SharedPtr<plat::JsonObject> object(const std::string& text) {
  plat::JsonReader reader(text.data(), static_cast<int32_t>(text.size()));
  return plat::JsonValue::objectPtr(plat::JsonValue::parse(reader));
}

inline plat::MBuf bytes(const std::string& text) {
  plat::MBuf out;
  out.assign(static_cast<int32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
  return out;
}

}  // namespace hratest
