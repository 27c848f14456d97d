#include "hosted/PeerUser.h"

#include "hosted/Bed.h"
#include "plat/DString.h"

namespace hosted {

namespace {

constexpr std::string_view kUserDataType = "connection-broker/common/user-data";
constexpr std::string_view kConditionsType = "security/principal/conditions";

plat::String optionalString(const BedMap& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) return plat::String();
  return plat::String(it->value->asString().c_str());
}

}  // namespace

PeerUser::PeerUser(const BedMap& action) {
  bool sawUserData = false;
  const BedSeq& attributes = action.get("any/attributes").asSeq();
  for (size_t i = 0; i < attributes.size(); i++) {
    const BedMap& attribute = attributes.at(i)->asMap();
    const std::string& type = attribute.get("/type").asString().str();
    if (type == kUserDataType) {
      principalDisplayName = optionalString(attribute, "cnn/principal-display-name");
      auto anon = attribute.find("cnn/user-anonymous");
      anonymous = anon != attribute.end() && anon->value->asBool().value();
      email = optionalString(attribute, "cnn/user-email");
      userName = optionalString(attribute, "cnn/user-name");
      if (anonymous) {
        displayText = plat::String("an anonymous user");
      } else if (userName && email) {
        plat::DString text;
        text.appendf("%s <%s>", userName.get(), email.get());
        displayText = plat::String(text.c_str());
      } else if (userName) {
        displayText = userName;
      } else if (email) {
        displayText = email;
      } else {
        displayText = plat::String();
      }
      sawUserData = true;
    } else if (type == kConditionsType) {
      conditions = bedSeqToStringSet(attribute.getSeqOrEmpty("scy/conditions"));
    }
  }
  if (!sawUserData) throw plat::Exception("No user data");
}

}  // namespace hosted
