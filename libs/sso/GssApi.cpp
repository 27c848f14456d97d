/*
 * Loads a GSS-API library through a link in the system configuration folder and turns its status
 * codes into exceptions. checkedPath() finds and checks the link, the GssApi constructor opens the
 * library by that path, and bind() fills the function pointers. A missing link, a failed load and
 * a missing required function all leave the constructor as the same "not found" exception.
 * checkGssStatus() takes the result of a library call, asks the library for its text and throws
 * GssError for an error status.
 */
#include "sso/GssApi.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <type_traits>

#include "os/Folders.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "plat/FlagNames.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"

namespace sso {

namespace gss {
namespace {
unsigned char kKrb5OidBytes[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};
}  // namespace
OID_desc kKrb5Mechanism = {sizeof kKrb5OidBytes, kKrb5OidBytes};
}  // namespace gss

namespace {

plat::LogSrc vlog("GssApi");

constexpr char kLinkName[] = "ssolib";
constexpr char kNotFound[] = "GSS-API DLL not found";

plat::BoolParameter gDelegate("_KerberosDelegateCredentials", "", false, true);

constexpr plat::FlagName kFlagNames[] = {
    {gss::C_DELEG_FLAG, "DELEG"},   {gss::C_MUTUAL_FLAG, "MUTUAL"},
    {gss::C_REPLAY_FLAG, "REPLAY"}, {gss::C_SEQUENCE_FLAG, "SEQUENCE"},
    {gss::C_CONF_FLAG, "CONF"},     {gss::C_INTEG_FLAG, "INTEG"},
    {gss::C_ANON_FLAG, "ANON"},
};

// The link's path, absolute and normalised; empty when there is no link
// (or no configuration folder) to load from.
plat::String linkPath() {
  const char* dir = os::getSysConfigDir();
  if (!dir || !*dir) return plat::String();
  plat::String path = plat::joinPath(dir, kLinkName);
  // A relative configuration folder is taken from the current one: "conf" under /srv gives
  // /srv/conf/ssolib.
  if (path.get()[0] != '/') path = plat::joinPath(plat::getCwd().get(), path.get());
  path = plat::normalisePath(path.get());
  struct stat st {};
  // A missing link (or a dangling one) means single sign-on is not set up.
  if (::stat(path.get(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return plat::String();
  // Also reached after other stat() errors, such as EACCES, which are left to the path check that
  // follows and not reported as a missing link.
  return path;
}

// Every folder on the way, the link and what it points to, then the
// folders on the way to the library itself: each owned by the super-user
// and writable by no one else.
plat::String checkedPath() {
  plat::String path = linkPath();
  if (!path) throw plat::Exception(kNotFound);
  plat::checkPathSecure(path.get(), {0});
  plat::String target = plat::realPath(path.get(), path.get());
  if (std::strcmp(target.get(), path.get()) != 0) plat::checkPathSecure(target.get(), {0});
  return path;
}

// The library allocates the text, so it is copied by its length, as it need not end in a zero
// byte, and then released through the same library. One call is made, so the first message for the
// code is used; "<unknown>" stands when there is none.
plat::String statusText(GssApi& api, uint32_t code, int type) {
  gss::OM_uint32 minor = 0, context = 0;
  gss::buffer_desc text{0, nullptr};
  const gss::OM_uint32 major = api.display_status(&minor, code, type, nullptr, &context, &text);
  plat::String out("<unknown>");
  if (major == gss::S_COMPLETE && text.value)
    out = plat::String(static_cast<const char*>(text.value), static_cast<int>(text.length));
  if (text.value) api.release_buffer(&minor, &text);
  return out;
}

}  // namespace

GssNoApi::GssNoApi(const char* text) : plat::Exception(text) {}
GssNoApi::~GssNoApi() = default;

GssError::GssError(const char* text, uint32_t major, uint32_t minor)
    : plat::Exception(text), major_(major), minor_(minor) {}
GssError::~GssError() = default;

plat::BoolParameter& delegateCredentialsParam() { return gDelegate; }

plat::String gssFlagNames(uint32_t flags) {
  return plat::flagNames(kFlagNames, flags & ~(gss::C_PROT_READY_FLAG | gss::C_TRANS_FLAG));
}

plat::String GssApi::checkedLibraryPath() { return checkedPath(); }

// Checks the path without loading the library, so true does not promise that the constructor
// succeeds: a missing required function still makes it throw.
bool GssApi::isAvailable() {
  try {
    checkedPath();
    return true;
  } catch (const plat::Exception& e) {
    vlog.debug("%s", e.msg());
    return false;
  }
}

GssApi::GssApi() {
  plat::String path = checkedPath();
  lib_ = ::dlopen(path.get(), RTLD_LAZY | RTLD_LOCAL);
  if (!lib_) {
    const char* e = ::dlerror();
    vlog.info("%s", e ? e : path.get());
  } else {
    // The destructor does not run for an object whose constructor throws, so a failed bind() must
    // close the library here.
    try {
      if (bind()) {
        vlog.info("Bound to %s", path.get());
        path_ = std::move(path);
        return;
      }
    } catch (const GssNoApi& e) {
      ::dlclose(lib_);
      lib_ = nullptr;
      vlog.error("GSS library error: %s", e.msg());
    }
  }
  throw plat::Exception(kNotFound);
}

GssApi::~GssApi() {
  if (lib_) ::dlclose(lib_);
}

// need() throws when a function is missing, while want() leaves a null pointer that callers must
// test: a library without gss_localname still binds, one without gss_import_name does not.
bool GssApi::bind() {
  auto need = [this](const char* name, auto& fn) {
    ::dlerror();
    // dlerror() was emptied just before, so what it reports after a null result belongs to this
    // lookup.
    void* sym = ::dlsym(lib_, name);
    if (!sym) {
      const char* e = ::dlerror();
      throw GssNoApi(e ? e : name);
    }
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
  };
  auto want = [this](const char* name, auto& fn) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib_, name));
  };
  need("gss_release_cred", release_cred);
  need("gss_release_buffer", release_buffer);
  need("gss_import_name", import_name);
  need("gss_display_name", display_name);
  need("gss_release_name", release_name);
  need("gss_init_sec_context", init_sec_context);
  need("gss_accept_sec_context", accept_sec_context);
  need("gss_delete_sec_context", delete_sec_context);
  need("gss_display_status", display_status);
  want("gss_localname", localname);
  want("gss_krb5_copy_ccache", krb5_copy_ccache);
  want("krb5_init_context", krb5_init_context);
  want("krb5_free_context", krb5_free_context);
  want("krb5_parse_name", krb5_parse_name);
  want("krb5_free_principal", krb5_free_principal);
  want("krb5_aname_to_localname", krb5_aname_to_localname);
  want("krb5_cc_resolve", krb5_cc_resolve);
  want("krb5_cc_close", krb5_cc_close);
  want("krb5_cc_initialize", krb5_cc_initialize);
  want("krb5_get_error_message", krb5_get_error_message);
  want("krb5_free_error_message", krb5_free_error_message);
  want("krb5_get_default_realm", krb5_get_default_realm);
  want("krb5_free_default_realm", krb5_free_default_realm);
  ::dlerror();
  return true;
}

void checkGssStatus(GssApi& api, const char* call, uint32_t major, uint32_t minor) {
  if (major == gss::S_COMPLETE) return;
  // A normal result in the middle of a handshake, so it is logged and not thrown.
  if (major == gss::S_CONTINUE_NEEDED) {
    vlog.debug("%s: Continue needed", call);
    return;
  }
  plat::DString text;
  text.appendf("%s: %s", call, statusText(api, major, gss::C_GSS_CODE).get());
  if (minor != 0) text.appendf(": %s", statusText(api, minor, gss::C_MECH_CODE).get());
  // The minor status is given in hex and as a signed number, since Kerberos error codes are
  // negative: 96c73a07 is -1765328377.
  text.appendf(" (%08x:%08x, %d)", major, minor, static_cast<int>(minor));
  // The exception keeps 255 bytes, cut on a character.
  plat::Exception cut(text.c_str());
  // A status below kErrorBits carries information and no error, so it is logged and the caller
  // goes on.
  if (major >= gss::kErrorBits) throw GssError(cut.msg(), major, minor);
  vlog.info("%s", cut.msg());
}

}  // namespace sso
