#include "zitherSui/ZitherServerAuth.h"

#include <cstring>

#include "io/Endpoint.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/PercentEncoding.h"
#include "plat/SecureString.h"
#include "plat/StrUtil.h"
#include "svr/SAuthentication.h"
#include "zitherSui/ZitherServerConfig.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

namespace {

using V = ztw::DataTypesVariant;

struct Offered {
  const char* feature;
  int scheme;
  const char* value;
};

// In the order the page lists them.
constexpr Offered kOffered[] = {
    {"SystemAuth", 2, "SystemAuth"},          {"SystemAuth", 4, "InteractiveSystemAuth"},
    {"DuoAuth", 7, "SystemAuth+Duo"},         {"RadiusAuth", 6, "SystemAuth+Radius"},
    {"SecurityTolmarAuth", 1, "TolmarAuth"},  {"SingleSignOn", 3, "SingleSignOn,SystemAuth"},
    {"SecuridAuth", 8, "SystemAuth+SecurID"},
};

V textOrNull(const plat::String& s) { return s.get() ? V(s) : V(); }

// The three parts of a stored value; all missing when it is no URL.
struct DuoParts {
  plat::String integrationKey, host;
  plat::SecureString secretKey;
};

DuoParts parse(const char* text) {
  DuoParts parts;
  try {
    io::EndpointUri uri(text);
    parts.integrationKey = uri.user;
    parts.secretKey = plat::SecureString(plat::String(uri.password));
    if (uri.host.get() && *uri.host.get()) parts.host = uri.host;
  } catch (plat::Exception&) {
    return DuoParts();
  }
  return parts;
}

}  // namespace

ZitherServerAuth::ZitherServerAuth(ZitherServerFeatures* features, ztw::UiChannelHelper* channels,
                                   ConfigHelper* helper)
    : features_(features), channels_(channels), helper_(helper) {
  // Checked first, so that a failed construction leaves no listener behind.
  helper_->config().getStringParam(kDuoParam);
  features_->addRemListener(this, true);
  channels_->addHandler("setDuoParam", [this](const V& a) { return setDuoParam(a); });
  sendAuthMethods();
  sendDuoSettings();
}

ZitherServerAuth::~ZitherServerAuth() { features_->addRemListener(this, false); }

void ZitherServerAuth::featuresUpdated(ZitherServerFeatures*) { sendAuthMethods(); }

void ZitherServerAuth::sendAuthMethods() {
  V::List methods;
  for (const Offered& o : kOffered) {
    if (!features_->hasFeature(o.feature)) continue;
    V::List entry;
    entry.emplace_back(svr::SAuthentication::schemeDisplayName(o.scheme));
    entry.emplace_back(svr::SAuthentication::schemeDescription(o.scheme));
    entry.emplace_back(o.value);
    methods.emplace_back(std::move(entry));
  }
  channels_->invoke("updateAuthMethods", V(std::move(methods)));
}

void ZitherServerAuth::sendDuoSettings() {
  const plat::String stored = helper_->config().getStringParam(kDuoParam)->getValueStr();
  const DuoParts parts = parse(stored.get());
  // The secret key stays here: the page learns whether one is stored.
  const bool secretSet = parts.secretKey.get() && *parts.secretKey.get();
  V::List list;
  list.push_back(textOrNull(parts.integrationKey));
  list.push_back(parts.secretKey.isNull() ? V() : V(""));
  list.push_back(textOrNull(parts.host));
  list.emplace_back(secretSet);
  channels_->invoke("updateDuoSettings", V(std::move(list)));
}

plat::String ZitherServerAuth::duoCredentials(const char* integrationKey, const char* secretKey,
                                              const char* apiHost) {
  const plat::String key = plat::percentEncode(integrationKey ? integrationKey : "");
  const plat::SecureString secret(plat::percentEncode(secretKey ? secretKey : ""));
  return plat::strFormat("https://%s:%s@%s", key.get(), secret.get(), apiHost ? apiHost : "");
}

V ZitherServerAuth::setDuoParam(const V& args) {
  const V::List& list = args.getList();
  if (list.size() < 3)
    throw plat::Exception("setDuoParam: an integration key, a secret key and a host");
  const plat::String& key = list[0].getString();
  const plat::String& secret = list[1].getString();
  const plat::String& host = list[2].getString();
  plat::StringParameter* param = helper_->config().getStringParam(kDuoParam);
  // An empty secret key keeps the stored one: the page never holds it.
  DuoParts stored;
  if (!secret.get() || !*secret.get()) stored = parse(param->getValueStr().get());
  const char* secretText = secret.get() && *secret.get() ? secret.get() : stored.secretKey.get();
  const plat::SecureString value(duoCredentials(key.get(), secretText, host.get()));
  param->setParam(value.get(), ZitherServerConfig::kPriority);
  helper_->save();
  sendDuoSettings();
  return V();
}

}  // namespace zitherSui
