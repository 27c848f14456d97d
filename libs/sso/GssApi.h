#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/String.h"

// The GSS-API of RFC 2744, declared here from the RFC so that nothing is
// built against a GSS-API development package: the library is the system's,
// loaded at run time.
namespace sso::gss {

using OM_uint32 = uint32_t;

struct OID_desc {
  OM_uint32 length;
  void* elements;
};
using OID = OID_desc*;

struct buffer_desc {
  size_t length;
  void* value;
};
using buffer_t = buffer_desc*;

struct name_struct;
struct ctx_id_struct;
struct cred_id_struct;
struct channel_bindings_struct;
using name_t = name_struct*;
using ctx_id_t = ctx_id_struct*;
using cred_id_t = cred_id_struct*;
using channel_bindings_t = channel_bindings_struct*;

constexpr OM_uint32 S_COMPLETE = 0;
constexpr OM_uint32 S_CONTINUE_NEEDED = 1;
// Major statuses at or above this carry a calling or routine error.
constexpr OM_uint32 kErrorBits = 0x10000;

constexpr int C_GSS_CODE = 1;
constexpr int C_MECH_CODE = 2;

constexpr OM_uint32 C_DELEG_FLAG = 1;
constexpr OM_uint32 C_MUTUAL_FLAG = 2;
constexpr OM_uint32 C_REPLAY_FLAG = 4;
constexpr OM_uint32 C_SEQUENCE_FLAG = 8;
constexpr OM_uint32 C_CONF_FLAG = 16;
constexpr OM_uint32 C_INTEG_FLAG = 32;
constexpr OM_uint32 C_ANON_FLAG = 64;
constexpr OM_uint32 C_PROT_READY_FLAG = 128;
constexpr OM_uint32 C_TRANS_FLAG = 256;

constexpr OM_uint32 C_INDEFINITE = 0xffffffffu;

// Kerberos 5 (RFC 1964): 1.2.840.113554.1.2.2.
extern OID_desc kKrb5Mechanism;

// The Kerberos 5 library's own handles, for the optional utilities.
struct krb5_context_struct;
struct krb5_principal_struct;
struct krb5_ccache_struct;
using krb5_context = krb5_context_struct*;
using krb5_principal = krb5_principal_struct*;
using krb5_ccache = krb5_ccache_struct*;
using krb5_error_code = int32_t;

}  // namespace sso::gss

namespace sso {

// A library was opened but lacks a function the binding needs; the text
// is the loader's.
class GssNoApi : public plat::Exception {
 public:
  explicit GssNoApi(const char* text);
  ~GssNoApi() override;
};

// A GSS-API call failed: the call, the texts of both statuses and the codes.
class GssError : public plat::Exception {
 public:
  GssError(const char* text, uint32_t major, uint32_t minor);
  ~GssError() override;
  uint32_t major() const { return major_; }
  uint32_t minor() const { return minor_; }

 private:
  uint32_t major_;
  uint32_t minor_;
};

// `_KerberosDelegateCredentials`: whether the initiator asks to delegate
// the user's ticket to the server.
plat::BoolParameter& delegateCredentialsParam();

// The names of the returned context flags, "MUTUAL CONF INTEG" and the
// like, with the two state bits (PROT_READY and TRANS) left out.
plat::String gssFlagNames(uint32_t flags);

// One loaded GSS-API library: the target of the link "ssolib" in the
// system configuration folder, accepted only when no one but the
// super-user could have placed or changed anything on its way. Each
// initiator loads its own; the loader counts the references.
class GssApi {
 public:
  using OM_uint32 = gss::OM_uint32;

  // "GSS-API DLL not found" without a usable library; the path check's
  // errors as they are.
  GssApi();
  ~GssApi();
  GssApi(const GssApi&) = delete;
  GssApi& operator=(const GssApi&) = delete;

  // Whether the link passes the path check; nothing is loaded.
  static bool isAvailable();
  // The checked, normalised path of the link; throws like construction
  // when the link is missing or unsafe.
  static plat::String checkedLibraryPath();

  const char* libraryPath() const { return path_.get(); }

  // Required, in binding order.
  OM_uint32 (*release_cred)(OM_uint32* minor, gss::cred_id_t* cred) = nullptr;
  OM_uint32 (*release_buffer)(OM_uint32* minor, gss::buffer_t buffer) = nullptr;
  OM_uint32 (*import_name)(OM_uint32* minor, gss::buffer_t name, gss::OID type,
                           gss::name_t* out) = nullptr;
  OM_uint32 (*display_name)(OM_uint32* minor, gss::name_t name, gss::buffer_t out,
                            gss::OID* type) = nullptr;
  OM_uint32 (*release_name)(OM_uint32* minor, gss::name_t* name) = nullptr;
  OM_uint32 (*init_sec_context)(OM_uint32* minor, gss::cred_id_t cred, gss::ctx_id_t* context,
                                gss::name_t target, gss::OID mech, OM_uint32 reqFlags,
                                OM_uint32 timeReq, gss::channel_bindings_t bindings,
                                gss::buffer_t input, gss::OID* actualMech, gss::buffer_t output,
                                OM_uint32* retFlags, OM_uint32* timeRec) = nullptr;
  OM_uint32 (*accept_sec_context)(OM_uint32* minor, gss::ctx_id_t* context,
                                  gss::cred_id_t acceptorCred, gss::buffer_t input,
                                  gss::channel_bindings_t bindings, gss::name_t* source,
                                  gss::OID* mech, gss::buffer_t output, OM_uint32* retFlags,
                                  OM_uint32* timeRec, gss::cred_id_t* delegated) = nullptr;
  OM_uint32 (*delete_sec_context)(OM_uint32* minor, gss::ctx_id_t* context,
                                  gss::buffer_t output) = nullptr;
  OM_uint32 (*display_status)(OM_uint32* minor, OM_uint32 status, int type, gss::OID mech,
                              OM_uint32* messageContext, gss::buffer_t out) = nullptr;

  // Optional: null when the library lacks them.
  OM_uint32 (*localname)(OM_uint32* minor, gss::name_t name, gss::OID mech,
                         gss::buffer_t out) = nullptr;
  OM_uint32 (*krb5_copy_ccache)(OM_uint32* minor, gss::cred_id_t cred,
                                gss::krb5_ccache out) = nullptr;
  gss::krb5_error_code (*krb5_init_context)(gss::krb5_context* context) = nullptr;
  void (*krb5_free_context)(gss::krb5_context context) = nullptr;
  gss::krb5_error_code (*krb5_parse_name)(gss::krb5_context context, const char* name,
                                          gss::krb5_principal* out) = nullptr;
  void (*krb5_free_principal)(gss::krb5_context context, gss::krb5_principal p) = nullptr;
  gss::krb5_error_code (*krb5_aname_to_localname)(gss::krb5_context context, gss::krb5_principal p,
                                                  int size, char* out) = nullptr;
  gss::krb5_error_code (*krb5_cc_resolve)(gss::krb5_context context, const char* name,
                                          gss::krb5_ccache* out) = nullptr;
  gss::krb5_error_code (*krb5_cc_close)(gss::krb5_context context, gss::krb5_ccache cc) = nullptr;
  gss::krb5_error_code (*krb5_cc_initialize)(gss::krb5_context context, gss::krb5_ccache cc,
                                             gss::krb5_principal p) = nullptr;
  const char* (*krb5_get_error_message)(gss::krb5_context context,
                                        gss::krb5_error_code code) = nullptr;
  void (*krb5_free_error_message)(gss::krb5_context context, const char* text) = nullptr;
  gss::krb5_error_code (*krb5_get_default_realm)(gss::krb5_context context, char** out) = nullptr;
  void (*krb5_free_default_realm)(gss::krb5_context context, char* realm) = nullptr;

 private:
  bool bind();

  plat::String path_;
  void* lib_ = nullptr;
};

// After each call: nothing for success, a debug line for "continue
// needed", a logged text for supplementary bits alone, and GssError for
// a calling or routine error.
void checkGssStatus(GssApi& api, const char* call, uint32_t major, uint32_t minor);

}  // namespace sso
