#include "hostedremoteaccess/UserData.h"

#include <string>

#include "hostedremoteaccess/JsonMembers.h"

namespace hostedremoteaccess {

namespace {

plat::SharedPtr<plat::JsonObject> objectCopy(const plat::JsonObject& body, const char* name) {
  plat::SharedPtr<plat::JsonValue> value = body.find(name);
  if (!value) return plat::SharedPtr<plat::JsonObject>();
  // A copy of its own: the answer's document need not stay alive.
  value->asObject();
  return plat::JsonValue::objectPtr(plat::JsonValue::copy(*value));
}

}  // namespace

plat::String UserData::contact(const char* name) const {
  if (!contactData) return plat::String();
  return jsonOptionalText(*contactData, name);
}

void UserData::setContact(const char* name, const char* text) {
  if (!contactData) contactData = plat::SharedPtr<plat::JsonObject>(new plat::JsonObject);
  contactData->setString(name, text);
}

UserData UserData::fromJson(const plat::JsonObject& body, const char* etag, const char* loginName,
                            const char* displayName) {
  UserData user;
  user.id = jsonRequiredText(body, "id");
  plat::String primary = jsonOptionalText(body, "primaryEmail");
  if (body.find("primaryEmail") && primary.isNull()) body.get("primaryEmail")->asString();
  user.email = primary ? std::move(primary) : plat::String(loginName);
  if (etag) user.etag = plat::String(etag);
  plat::SharedPtr<plat::JsonArray> emails = body.getArray("emails");
  for (int i = 0; i < emails->size(); i++) {
    plat::SharedPtr<plat::JsonValue> confirmed = emails->get(i)->asObject().find("confirmed");
    if (!confirmed || confirmed->kind() != plat::JsonKind::kBool || !confirmed->asBool().value())
      user.unconfirmed = true;
  }
  user.contactData = objectCopy(body, "contactData");
  user.settings = objectCopy(body, "settings");
  if (plat::SharedPtr<plat::JsonValue> products = body.find("products"))
    user.products = products->asArray().toStringSet();

  if (user.firstName().isNull() && user.lastName().isNull() && displayName && *displayName) {
    const std::string name = displayName;
    const size_t blank = name.find(' ');
    const std::string first = name.substr(0, blank);
    std::string last;
    if (blank != std::string::npos) {
      const size_t next = name.find(' ', blank + 1);
      last =
          name.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
    }
    if (!first.empty()) user.setFirstName(first.c_str());
    if (!last.empty()) user.setLastName(last.c_str());
  }
  return user;
}

}  // namespace hostedremoteaccess
