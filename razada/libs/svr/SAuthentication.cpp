/*
 * Turns the textual authentication setting into what the server works with: a numbered scheme and
 * its display texts, flows of method numbers, and the security types to offer. In that text a
 * comma separates alternatives and a plus joins the steps of one alternative. Method names resolve
 * through one process-wide registry, so the same text can parse differently once registerMethod
 * has added or removed a name. Security types follow from the same text together with an
 * encryption level, unless the setting lists them itself.
 */
#include "svr/SAuthentication.h"

#include <map>
#include <string>
#include <string_view>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/StrUtil.h"
#include "qvauth/AuthMethods.h"
#include "rfb/SecTypeList.h"
#include "svr/SEncryption.h"
#include "svr/SvrStrings.h"

namespace svr {

namespace {

// Security types 1 and 2, offered beside the unencrypted families.
constexpr uint32_t kSecTypeNone = 1;
constexpr uint32_t kSecTypeTolmarAuth = 2;

// The position is the scheme number: schemeValue indexes by it and parseScheme returns it, so the
// order must match the rows of kSchemeTexts, which has one more at its end for the custom scheme.
constexpr const char* kSchemeValues[] = {
    "None",
    "TolmarAuth",
    "SystemAuth",
    "SingleSignOn,SystemAuth",
    "InteractiveSystemAuth",
    "Certificate",
    "SystemAuth+Radius",
    "SystemAuth+Duo",
    "SystemAuth+SecurID",
};
constexpr int kNamedSchemes = sizeof kSchemeValues / sizeof kSchemeValues[0];

struct SchemeText {
  const char* nameId;
  // The second method's text, for names made from scheme 2's.
  const char* secondId;
  const char* descId;
};

constexpr SchemeText kSchemeTexts[] = {
    {"svr_sauthentication_none", nullptr, "svr_sauthentication_desc_none"},
    {"svr_sauthentication_tolmar_password", nullptr, "svr_sauthentication_desc_tolmar_password"},
    {"svr_sauthentication_system_password", nullptr, "svr_sauthentication_desc_system_password"},
    {"svr_sauthentication_single_sign_on", nullptr, "svr_sauthentication_desc_single_sign_on"},
    {"svr_sauthentication_interactivesystem", nullptr,
     "svr_sauthentication_desc_interactivesystem"},
    {"svr_sauthentication_public_key", nullptr, "svr_sauthentication_desc_public_key"},
    {nullptr, "svr_sauthentication_radius", "svr_sauthentication_desc_system_radius"},
    {nullptr, "svr_sauthentication_duo", "svr_sauthentication_desc_system_duo"},
    {nullptr, "svr_sauthentication_securid", "svr_sauthentication_desc_system_securid"},
    {"svr_sauthentication_custom", nullptr, nullptr},
};

struct Registry {
  std::map<std::string, uint32_t, std::less<>> methods;
  std::vector<SAuthentication::MethodListener> listeners;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The registry and the catalogue exist before main, so that no registration
// finds them half made.
const Registry& gRegistryAtLoad = (ensureCatalogue(), registry());

// The pieces between the delimiters, empty ones included.
std::vector<std::string_view> split(std::string_view text, char delimiter) {
  // An empty text yields one empty piece and "a,,b" yields three, so callers have to deal with
  // empty tokens themselves.
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(delimiter);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  return true;
}

// Finds the exact spelling, case included, unlike the comparisons with "None". Zero stands for an
// unknown name, so a method registered under number 0 would count as unknown.
uint32_t lookup(std::string_view name) {
  const auto& methods = registry().methods;
  auto it = methods.find(name);
  return it == methods.end() ? 0 : it->second;
}

plat::String formatted(const char* id) {
  loc::FmtArgs args(SAuthentication::platformName());
  plat::String out;
  loc::formatArgs(out, LOC_RAW(id), args.head());
  return out;
}

plat::String valueOf(const plat::Configuration& config, const char* name) {
  return config.get(name)->getValueStr();
}

}  // namespace

plat::String SAuthentication::schemeValue(int scheme, const char* customValue) {
  if (scheme >= 0 && scheme < kNamedSchemes) return plat::String(kSchemeValues[scheme]);
  return plat::String(customValue);
}

plat::String SAuthentication::schemeDisplayName(int scheme) {
  if (scheme < 0 || scheme > kAuthCustom) return plat::String("");
  const SchemeText& t = kSchemeTexts[scheme];
  if (t.nameId) return formatted(t.nameId);
  // One level of recursion, as the system scheme has a name of its own. Scheme 6 has no nameId, so
  // its name is the system password text, " + " and the radius text.
  plat::String system = schemeDisplayName(kAuthSystem);
  return plat::strFormat("%s + %s", system.c_str(), LOC_TEXT(t.secondId));
}

plat::String SAuthentication::schemeDescription(int scheme) {
  // Stops one short of the range schemeDisplayName accepts, because the custom row has no
  // description to format.
  if (scheme < 0 || scheme >= kAuthCustom) return plat::String("");
  return formatted(kSchemeTexts[scheme].descId);
}

int SAuthentication::parseScheme(const char* value) {
  if (!value) return kAuthCustom;
  // The whole value has to match, not its meaning: "SingleSignOn,SystemAuth" is scheme 3, but the
  // same two methods in the other order, or with a space after the comma, are custom.
  for (int i = 0; i < kNamedSchemes; i++)
    if (plat::strCompareNoCase(value, kSchemeValues[i]) == 0) return i;
  return kAuthCustom;
}

int SAuthentication::getScheme(const plat::Configuration& config) {
  // With security types set by hand the scheme counts as custom, even if the Authentication value
  // matches a named one.
  if (!SEncryption::isAutoSecTypes(config)) return kAuthCustom;
  return parseScheme(valueOf(config, "Authentication").get());
}

// With both methods registered, "SystemAuth+Duo,None" gives a flow of two steps and then an empty
// flow, which stands for no authentication. A null value gives no flows at all, which is not the
// same as one empty flow.
qvauth::SAuthFlows SAuthentication::parseFlows(const char* value, bool strict) {
  qvauth::SAuthFlows flows;
  if (!value) return flows;
  for (std::string_view token : split(value, ',')) {
    if (token.empty()) continue;
    if (equalsNoCase(token, "None")) {
      flows.append({});
      continue;
    }
    qvauth::SAuthFlows::Flow flow;
    bool bad = false;
    for (std::string_view component : split(token, '+')) {
      std::string name(component);
      if (uint32_t number = lookup(component)) {
        flow.push_back({number, plat::String(name.c_str())});
      } else if (strict) {
        // Strict parsing gives up on the whole value at the first unknown name; lenient parsing
        // loses just the flow that holds it.
        throw plat::Exception(1, "Unknown auth method \"%s\"", name.c_str());
      } else {
        bad = true;
      }
    }
    // A flow with an unknown step is dropped whole, never shortened: without Duo registered,
    // "SystemAuth+Duo" must not turn into a password alone, nor an unknown single method into the
    // empty flow that lets everyone in.
    if (!bad && !flow.empty()) flows.append(std::move(flow));
  }
  return flows;
}

// Writes the form parseFlows reads: an empty flow becomes "None", while no flows at all become an
// empty string, which parses back to no flows.
plat::String SAuthentication::formatFlows(const qvauth::SAuthFlows& flows) {
  plat::DString out;
  bool firstFlow = true;
  for (const auto& flow : flows) {
    if (!firstFlow) out.append(",");
    firstFlow = false;
    if (flow.empty()) {
      out.append("None");
      continue;
    }
    bool firstStep = true;
    for (const auto& step : flow) {
      if (!firstStep) out.append("+");
      firstStep = false;
      out.append(step.name.c_str());
    }
  }
  return plat::String(out.get() ? out.get() : "");
}

uint32_t SAuthentication::methodNumber(const char* name) { return name ? lookup(name) : 0; }

// Adding a name already present replaces its number, and removing an absent one changes nothing.
// The listeners run in every case, even for a null name.
void SAuthentication::registerMethod(const char* name, uint32_t number, bool add) {
  if (name) {
    auto& methods = registry().methods;
    if (add)
      methods[name] = number;
    else if (auto it = methods.find(std::string_view(name)); it != methods.end())
      methods.erase(it);
  }
  // A listener may register more; walk by index over the list as it grows.
  const auto& listeners = registry().listeners;
  for (size_t i = 0; i < listeners.size(); i++) listeners[i]();
}

void SAuthentication::addMethodListener(MethodListener listener) {
  if (listener) registry().listeners.push_back(listener);
}

bool SAuthentication::allowsNone(const char* value) {
  for (const auto& flow : parseFlows(value, false))
    if (flow.empty()) return true;
  return false;
}

bool SAuthentication::offersMethod(const char* name, const char* value, const char* fallback) {
  // The fallback is consulted whenever the value lacks the method, not just when the value is
  // empty; unknown names in either are passed over.
  if (parseFlows(value, false).containsMethodName(name)) return true;
  return fallback && parseFlows(fallback, false).containsMethodName(name);
}

bool SAuthentication::usesUserPasswd(const plat::Configuration& config) {
  return parseFlows(valueOf(config, "Authentication").get(), false)
      .containsMethod(qvauth::authMethodUserPasswd);
}

std::vector<plat::String> SAuthentication::directFlows(const char* value) {
  std::vector<plat::String> out;
  if (!value) return out;
  for (std::string_view token : split(value, ',')) {
    // Flows of several steps are left out. With SystemAuth registered under the user-and-password
    // number, "None,SystemAuth,SystemAuth+Duo" gives "None" and "SystemAuth", spelled as in the
    // value.
    if (token.empty() || token.find('+') != std::string_view::npos) continue;
    uint32_t number = lookup(token);
    if (equalsNoCase(token, "None") || number == qvauth::authMethodUserPasswd ||
        number == qvauth::authMethodSingleSignOn)
      out.emplace_back(std::string(token).c_str());
  }
  return out;
}

void SAuthentication::deriveSecTypes(const char* secTypes, const char* encryption, const char* auth,
                                     std::vector<uint32_t>& list) {
  // Anything but "<auto>" is taken as the list itself, and then neither the encryption level nor
  // the authentication value has a say.
  if (plat::strCompareNoCase(secTypes ? secTypes : "", "<auto>") != 0) {
    rfb::parseSecTypeList(secTypes, list);
    return;
  }
  deriveSecTypesForLevel(SEncryption::parseLevel(encryption), auth, list);
}

void SAuthentication::deriveSecTypesForLevel(int level, const char* auth,
                                             std::vector<uint32_t>& list) {
  // The order of the calls carries the preference: the two "prefer" levels offer the same
  // strengths, 1 and 0, and differ in which is added first. An unrecognised level adds nothing.
  switch (level) {
    case kEncAlwaysMaximum:
      addSecTypesForStrength(2, auth, list);
      break;
    case kEncAlwaysOn:
      addSecTypesForStrength(1, auth, list);
      break;
    case kEncPreferOn:
      addSecTypesForStrength(1, auth, list);
      addSecTypesForStrength(0, auth, list);
      break;
    case kEncPreferOff:
      addSecTypesForStrength(0, auth, list);
      addSecTypesForStrength(1, auth, list);
      break;
    case kEncAlwaysOff:
      addSecTypesForStrength(0, auth, list);
      break;
    default:
      break;
  }
}

void SAuthentication::getSecTypes(const plat::Configuration& config, std::vector<uint32_t>& list) {
  plat::String secTypes = valueOf(config, "SecurityTypes");
  plat::String encryption = valueOf(config, "Encryption");
  plat::String auth = valueOf(config, "Authentication");
  deriveSecTypes(secTypes.get(), encryption.get(), auth.get(), list);
}

void SAuthentication::addSecTypesForStrength(int strength, const char* auth,
                                             std::vector<uint32_t>& list) {
  static constexpr const char* kSuffixes[] = {"ne", ":128+", ":256+"};
  if (strength < 0 || strength > 2 || !auth) return;
  // The strength picks the suffix put after the family name: at strength 1, "SingleSignOn" asks
  // for "SSO:128+", and at strength 0, "None" asks for "RA2ne" and then adds type 1 as well.
  const char* suffix = kSuffixes[strength];
  for (std::string_view token : split(auth, ',')) {
    if (equalsNoCase(token, "None")) {
      rfb::parseSecTypeList(std::string("RA2").append(suffix).c_str(), list);
      if (strength == 0) list.push_back(kSecTypeNone);
    } else if (equalsNoCase(token, "SingleSignOn")) {
      rfb::parseSecTypeList(std::string("SSO").append(suffix).c_str(), list);
    } else if (!token.empty() && token.find('+') == std::string_view::npos &&
               lookup(token) == qvauth::authMethodUserPasswd) {
      rfb::parseSecTypeList(std::string("RA2").append(suffix).c_str(), list);
      // Type 2 goes with this one name, not with the method number, so another user-and-password
      // method such as SystemAuth gets the RA2 family alone, at strength 0 too.
      if (strength == 0 && equalsNoCase(token, "TolmarAuth")) list.push_back(kSecTypeTolmarAuth);
    }
  }
}

const char* SAuthentication::platformName() { return "Linux"; }

}  // namespace svr
