#pragma once

#include <cstdint>
#include <vector>

#include "plat/String.h"
#include "qvauth/SAuthFlows.h"

namespace plat {
class Configuration;
}

namespace svr {

// The named combinations the settings offer, each one exact Authentication
// value; any other value is Custom.
enum AuthScheme : int {
  kAuthNone = 0,
  kAuthTolmar = 1,
  kAuthSystem = 2,
  kAuthSingleSignOnElseSystem = 3,
  kAuthInteractiveSystem = 4,
  kAuthCertificate = 5,
  kAuthSystemRadius = 6,
  kAuthSystemDuo = 7,
  kAuthSystemSecurID = 8,
  kAuthCustom = 9,
};

// The server's Authentication parameter: a comma-separated list of
// alternatives, each "None" or method names joined by "+". Method names mean
// something only once registered (by the server's features), so the same
// value can read differently before and after a registration. Everything
// here runs on the main thread.
class SAuthentication {
 public:
  using MethodListener = void (*)();

  static plat::String schemeValue(int scheme, const char* customValue);
  // Translated; empty above kAuthCustom.
  static plat::String schemeDisplayName(int scheme);
  // Translated; empty from kAuthCustom up.
  static plat::String schemeDescription(int scheme);
  // The scheme whose value equals the whole text, case ignored; else Custom.
  static int parseScheme(const char* value);
  // Custom unless the security types are derived; else the Authentication
  // value's scheme.
  static int getScheme(const plat::Configuration& config);

  // Strict parsing throws "Unknown auth method \"%s\"" for a name that is not
  // registered; lenient parsing drops that alternative.
  static qvauth::SAuthFlows parseFlows(const char* value, bool strict);
  static plat::String formatFlows(const qvauth::SAuthFlows& flows);

  // The registered number of a method name (case-sensitive), or 0.
  static uint32_t methodNumber(const char* name);
  // Adds (or renumbers) or removes a name, then calls every listener, even
  // when nothing changed.
  static void registerMethod(const char* name, uint32_t number, bool add);
  static void addMethodListener(MethodListener listener);

  static bool allowsNone(const char* value);
  // Whether a step of the value (else of the fallback, when given) names the
  // method exactly.
  static bool offersMethod(const char* name, const char* value, const char* fallback);
  // Whether the configuration's Authentication has a user-name and password step.
  static bool usesUserPasswd(const plat::Configuration& config);
  // The alternatives that can be offered as security types by themselves:
  // "None" and single methods registered as user-name and password or
  // single sign-on, as written.
  static std::vector<plat::String> directFlows(const char* value);

  // Appends the security types to offer: the SecurityTypes list itself, or
  // under "<auto>" those the encryption level and the alternatives give.
  static void deriveSecTypes(const char* secTypes, const char* encryption, const char* auth,
                             std::vector<uint32_t>& list);
  static void deriveSecTypesForLevel(int level, const char* auth, std::vector<uint32_t>& list);
  static void getSecTypes(const plat::Configuration& config, std::vector<uint32_t>& list);
  // strength: 0 none, 1 at least 128-bit keys, 2 at least 256-bit keys.
  static void addSecTypesForStrength(int strength, const char* auth, std::vector<uint32_t>& list);

  // The system's name in the scheme texts.
  static const char* platformName();
};

}  // namespace svr
