#pragma once

#include "plat/String.h"

namespace plat {
class JsonObject;
}

namespace hostedremoteaccess {

// A member's text, or null when it is absent or not a text.
plat::String jsonOptionalText(const plat::JsonObject& object, const char* name);
// A member's text; a missing member or one of another kind throws plat::JsonException.
plat::String jsonRequiredText(const plat::JsonObject& object, const char* name);

}  // namespace hostedremoteaccess
