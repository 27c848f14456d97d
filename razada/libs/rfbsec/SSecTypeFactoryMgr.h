#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "plat/String.h"
#include "rfb/Security.h"

namespace rfbsec {

class SSecTypeFactoryMgr;

// Makes the server's security-type objects of the numbers it registered
// with its manager, which it leaves when it goes.
class SSecTypeFactory {
 public:
  explicit SSecTypeFactory(SSecTypeFactoryMgr* mgr) : mgr_(mgr) {}
  virtual ~SSecTypeFactory();
  SSecTypeFactory(const SSecTypeFactory&) = delete;
  SSecTypeFactory& operator=(const SSecTypeFactory&) = delete;

  virtual std::unique_ptr<rfb::SSecType> create(uint32_t number, rfb::SProtoV4Down& proto) = 0;
  virtual bool isAvailable(uint32_t number, const plat::StringSet& properties) { return true; }

 protected:
  SSecTypeFactoryMgr* mgr_;
};

// The server's registry of security types, the types it offers (in its
// order of preference) with the verifier names that go with them, and the
// rules by which a type may serve a connection. Connections with the
// property "skipAuth" take the second pair of lists.
class SSecTypeFactoryMgr : public rfb::SSecTypeFactory {
 public:
  ~SSecTypeFactoryMgr() override;

  // Replaces an earlier mapping; null removes it.
  void registerFactory(uint32_t number, rfbsec::SSecTypeFactory* factory);
  void unregisterFactory(rfbsec::SSecTypeFactory* factory);

  // The offered types that can serve the properties, and the verifier
  // names of the list they came from.
  void getSecTypes(const plat::StringSet& properties, std::vector<uint32_t>& types,
                   std::vector<plat::String>& verifierNames) override;
  // Throws "Security type %d not supported" for a type that cannot serve
  // the connection and "Security type %s not configured" for one not
  // offered (under "connTransfer": no offered type of the same strength).
  std::unique_ptr<rfb::SSecType> create(uint32_t number, rfb::SProtoV4Down& proto) override;

  // The factory that may serve the type under the properties, or null.
  rfbsec::SSecTypeFactory* lookup(uint32_t number, const plat::StringSet& properties) const;

  std::vector<uint32_t> offered;
  std::vector<plat::String> verifierNames;
  std::vector<uint32_t> skipAuthOffered;
  std::vector<plat::String> skipAuthVerifierNames;
  // Types with keys longer than 128 bits.
  bool allow256 = true;
  // Only the types that protect what follows the credentials: RA2ne, SSOne,
  // RA2r and SSOr.
  bool protectedOnly = true;

 private:
  std::map<uint32_t, rfbsec::SSecTypeFactory*> factories_;
};

}  // namespace rfbsec
