#include "hostedremoteaccess/SecondFactorRequest.h"

#include <cstring>

#include "hostedremoteaccess/JsonMembers.h"
#include "plat/Json.h"

namespace hostedremoteaccess {

SecondFactorRequest::SecondFactorRequest(const SecondFactorRequest& other) { *this = other; }

SecondFactorRequest& SecondFactorRequest::operator=(const SecondFactorRequest& other) {
  if (this == &other) return *this;
  preAuthenticatedToken = other.preAuthenticatedToken.isNull()
                              ? plat::SecureString()
                              : plat::SecureString(plat::String(other.preAuthenticatedToken.get()));
  expiresAt = other.expiresAt;
  factors = other.factors;
  return *this;
}

SecondFactorRequest SecondFactorRequest::fromJson(const plat::JsonObject& body,
                                                  int64_t clockOffset) {
  SecondFactorRequest request;
  request.preAuthenticatedToken =
      plat::SecureString(jsonRequiredText(body, "preAuthenticatedToken"));
  request.expiresAt = body.get("expiresAt")->getTime() + clockOffset;
  plat::SharedPtr<plat::JsonArray> list = body.getArray("secondFactors");
  for (int i = 0; i < list->size(); i++) {
    plat::JsonObject& element = list->get(i)->asObject();
    Factor f;
    f.id = jsonRequiredText(element, "id");
    const plat::String type = jsonRequiredText(element, "type");
    if (std::strcmp(type.get(), "TOTP") == 0) {
      f.type = Factor::TOTP;
      f.totpName = jsonRequiredText(element, "factorName");
    } else if (std::strcmp(type.get(), "BACKUP_CODES") == 0) {
      f.type = Factor::BACKUP;
      f.backupGeneratedAt = element.get("codesCreatedAt")->getTime();
      f.backupDigits = static_cast<int32_t>(element.get("codeDigits")->asNumber().get(1, 100));
    } else if (std::strcmp(type.get(), "DEVICE_AUTH") == 0) {
      f.type = Factor::DEVICE_AUTH;
      f.emailAddress = jsonRequiredText(element, "factorName");
    } else {
      continue;
    }
    request.factors.push_back(std::move(f));
  }
  return request;
}

}  // namespace hostedremoteaccess
