#pragma once

#include <memory>

#include "sso/GssApi.h"
#include "sso/Initiator.h"

namespace sso {

// The client side of one Kerberos 5 security context
// (gss_init_sec_context), with its own loaded library.
class GssInitiator : public Initiator {
 public:
  // Loads the library: "GSS-API DLL not found" or the path check's error.
  GssInitiator();
  ~GssInitiator() override;

  void start(const char* principal, plat::MBuf& out) override;
  void step(int32_t length, const uint8_t* token, plat::MBuf& out) override;

  uint32_t returnedFlags() const { return flags_; }
  // The flags asked for: mutual authentication, and delegation while
  // `_KerberosDelegateCredentials` is on.
  static uint32_t requestFlags();

 private:
  void releaseOutput();

  GssApi api_;
  gss::ctx_id_t context_ = nullptr;
  gss::name_t target_ = nullptr;
  gss::buffer_desc output_{0, nullptr};
  gss::OID actualMech_ = nullptr;
  uint32_t flags_ = 0;
  uint32_t time_ = 0;
};

// The one package, "Kerberos". One instance serves the process.
class GssInitiatorFactory : public InitiatorFactory {
 public:
  static GssInitiatorFactory& instance();

  std::vector<plat::String> packages() override;
  // "Unknown package \"%s\"" for any name but "Kerberos".
  std::unique_ptr<Initiator> create(const char* package) override;
};

}  // namespace sso
