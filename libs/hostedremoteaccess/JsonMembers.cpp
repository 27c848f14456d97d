#include "hostedremoteaccess/JsonMembers.h"

#include "plat/Json.h"

namespace hostedremoteaccess {

plat::String jsonOptionalText(const plat::JsonObject& object, const char* name) {
  auto it = object.findMember(name);
  if (it == object.members().end() || it->value->kind() != plat::JsonKind::kString)
    return plat::String();
  return plat::String(static_cast<plat::JsonString&>(*it->value).get());
}

plat::String jsonRequiredText(const plat::JsonObject& object, const char* name) {
  return plat::String(object.get(name)->asString().get());
}

}  // namespace hostedremoteaccess
