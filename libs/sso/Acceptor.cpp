#include "sso/Acceptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "loc/Localize.h"
#include "os/Accounts.h"
#include "os/HostInfo.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "plat/LogSrc.h"
#include "qvauth/AuthExceptions.h"
#include "qvauth/SSessionWithPerms.h"
#include "sso/GaiIpc.h"
#include "sysauth/RootHelperIpc.h"

namespace sso {

namespace {

plat::LogSrc vlog("GssAcceptor");

plat::StringParameter gServicePrincipal(
    "KerberosServicePrincipalName",
    "The 'host' service principal name as it is registered for the computer with the domain "
    "controller, for use in single sign-on authentication.",
    "HOST/$DOMAINNAMEDNS");
plat::ParameterAlias gServicePrincipalAlias("KerberosPrincipalName", &gServicePrincipal);

// Kerberos V5, and the older identifier some initiators still send.
const uint8_t kKrb5Oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};
const uint8_t kKrb5OldOid[] = {0x2a, 0x86, 0x48, 0x82, 0xf7, 0x12, 0x01, 0x02, 0x02};

bool isKerberos(const gss::OID mech) {
  if (!mech || mech->length != sizeof kKrb5Oid) return false;
  return std::memcmp(mech->elements, kKrb5Oid, sizeof kKrb5Oid) == 0 ||
         std::memcmp(mech->elements, kKrb5OldOid, sizeof kKrb5OldOid) == 0;
}

// The mechanism of an initial context token (RFC 2743, 3.1): 0x60, a DER
// length, then the mechanism's OID. A library that accepts SPNEGO reports
// the mechanism inside it, so the token itself is checked.
bool initialTokenIsKerberos(size_t length, const uint8_t* token) {
  size_t i = 0;
  if (length < 2 || token[i++] != 0x60) return false;
  const uint8_t first = token[i++];
  if (first & 0x80) {
    const size_t n = first & 0x7f;
    if (n == 0 || n > 4 || i + n > length) return false;
    i += n;
  }
  if (i + 2 > length || token[i] != 0x06 || token[i + 1] != sizeof kKrb5Oid) return false;
  i += 2;
  if (i + sizeof kKrb5Oid > length) return false;
  return std::memcmp(token + i, kKrb5Oid, sizeof kKrb5Oid) == 0 ||
         std::memcmp(token + i, kKrb5OldOid, sizeof kKrb5OldOid) == 0;
}

bool accountExists(const std::string& name) {
  os::Passwd rec;
  try {
    os::getPasswd(rec, true, name.c_str(), 0);
    return rec.found;
  } catch (const plat::Exception&) {
    return false;
  }
}

}  // namespace

plat::StringParameter& kerberosServicePrincipalNameParam() { return gServicePrincipal; }

namespace {

// The Kerberos configuration's default realm as a DNS domain (realms are
// their domains in capitals), for a host whose names carry no domain;
// empty without a usable library or a default realm.
std::string realmDomain() {
  try {
    GssApi api;
    if (!api.krb5_init_context || !api.krb5_free_context || !api.krb5_get_default_realm)
      return std::string();
    gss::krb5_context context = nullptr;
    if (api.krb5_init_context(&context) != 0) return std::string();
    char* realm = nullptr;
    std::string domain;
    if (api.krb5_get_default_realm(context, &realm) == 0 && realm) {
      for (const char* c = realm; *c; c++)
        domain += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
      if (api.krb5_free_default_realm) api.krb5_free_default_realm(context, realm);
    }
    api.krb5_free_context(context);
    return domain;
  } catch (const plat::Exception& e) {
    vlog.debug("No default realm: %s", e.msg());
    return std::string();
  }
}

// The directory binding's domain, else the host's own, else the realm's.
std::string dnsDomain() {
  const os::AdInfo ad = os::getAdInfo();
  if (ad.domainNameDns && ad.domainNameDns.get()[0]) return ad.domainNameDns.get();
  const plat::String host = os::getDnsDomainName();
  if (host && host.get()[0]) return host.get();
  return realmDomain();
}

}  // namespace

plat::String servicePrincipalName() {
  char host[257] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  std::string machine(host);
  machine = machine.substr(0, machine.find('.'));
  plat::EnvTable vars;
  vars[plat::String("HOSTNAME")] = plat::String(host);
  vars[plat::String("MACHINENAME")] = plat::String(machine.c_str());
  vars[plat::String("DOMAINNAMEDNS")] = plat::String(dnsDomain().c_str());
  plat::String value = gServicePrincipal.getValueStr();
  return plat::expandEnv(value.get(), &vars, true, true);
}

namespace {

std::string krb5Message(GssApi& api, gss::krb5_context context, const char* call,
                        gss::krb5_error_code code) {
  std::string text;
  if (api.krb5_get_error_message && api.krb5_free_error_message) {
    if (const char* m = api.krb5_get_error_message(context, code)) {
      text = m;
      api.krb5_free_error_message(context, m);
    }
  }
  plat::DString msg;
  msg.appendf("krb5_%s: %s (%d)", call, text.c_str(), static_cast<int>(code));
  return msg.c_str();
}

}  // namespace

Krb5Error::Krb5Error(GssApi& api, gss::krb5_context context, const char* call,
                     gss::krb5_error_code code)
    : plat::Exception(krb5Message(api, context, call, code).c_str()), code_(code) {
  setType("Krb5Error");
}

Krb5Error::~Krb5Error() = default;

std::optional<std::string> directoryAccountName(const GssApi& api, const std::string&,
                                                std::string& error) {
  // The membership API belongs to the system's own library only.
  const char* path = api.libraryPath();
  if (!path || std::strncmp(path, "/System/Library/", 16) != 0) return std::nullopt;
  error = "membership API not available";
  return std::nullopt;
}

GssAcceptorContext::GssAcceptorContext() = default;

GssAcceptorContext::~GssAcceptorContext() {
  gss::OM_uint32 minor = 0;
  if (context_) api_.delete_sec_context(&minor, &context_, nullptr);
  releaseStep();
}

void GssAcceptorContext::releaseStep() {
  gss::OM_uint32 minor = 0;
  if (delegated_) api_.release_cred(&minor, &delegated_);
  if (output_.value) api_.release_buffer(&minor, &output_);
  output_ = {0, nullptr};
  if (source_) api_.release_name(&minor, &source_);
}

bool GssAcceptorContext::step(size_t length, const uint8_t* token, plat::MBuf& out) {
  releaseStep();
  if (!context_ && !initialTokenIsKerberos(length, token))
    throw plat::Exception("Token OID not negotiated");
  gss::buffer_desc input{length, const_cast<uint8_t*>(token)};
  gss::OID mech = nullptr;
  gss::OM_uint32 minor = 0;
  const gss::OM_uint32 major =
      api_.accept_sec_context(&minor, &context_, nullptr, &input, nullptr, &source_, &mech,
                              &output_, &flags_, &timeRec_, &delegated_);
  checkGssStatus(api_, "accept_sec_context", major, minor);
  const bool complete = major == gss::S_COMPLETE;
  if (complete && mech && !isKerberos(mech)) throw plat::Exception("Token OID not negotiated");
  if (output_.length > kMaxChannelToken)
    throw plat::ExceptionFmt("Acceptor token of %zu bytes is too long", output_.length);
  out.assign(static_cast<int32_t>(output_.length), static_cast<const uint8_t*>(output_.value));
  gss::OM_uint32 m2 = 0;
  if (output_.value) api_.release_buffer(&m2, &output_);
  output_ = {0, nullptr};
  return complete;
}

std::string GssAcceptorContext::principal() {
  gss::buffer_desc text{0, nullptr};
  gss::OM_uint32 minor = 0;
  const gss::OM_uint32 major = api_.display_name(&minor, source_, &text, nullptr);
  checkGssStatus(api_, "display_name", major, minor);
  std::string name(static_cast<const char*>(text.value), text.length);
  api_.release_buffer(&minor, &text);
  return name;
}

std::optional<std::string> GssAcceptorContext::localAccount(const std::string& principal,
                                                            std::vector<std::string>& messages) {
  auto note = [&](const char* how, const std::string& why) {
    plat::DString m;
    m.appendf("Failed to map \"%s\" to local account %s: %s", principal.c_str(), how, why.c_str());
    messages.emplace_back(m.c_str());
    vlog.info("%s", m.c_str());
  };
  // A way that names an account the system does not have is a failure too:
  // a ticket of the realm alone never makes a session.
  auto found = [&](const char* how, const std::string& name) -> bool {
    if (name.empty()) {
      note(how, "did not map to username");
      return false;
    }
    if (!accountExists(name)) {
      note(how, "no account \"" + name + "\"");
      return false;
    }
    return true;
  };

  std::string error;
  if (std::optional<std::string> name = directoryAccountName(api_, principal, error)) {
    if (found("using membership API", *name)) return name;
  } else if (!error.empty()) {
    note("using membership API", error);
  }

  if (!api_.localname) {
    note("name using gss_localname()", "gss_localname not available");
  } else {
    gss::buffer_desc out{0, nullptr};
    gss::OM_uint32 minor = 0;
    const gss::OM_uint32 major = api_.localname(&minor, source_, nullptr, &out);
    try {
      checkGssStatus(api_, "localname", major, minor);
      std::string name(static_cast<const char*>(out.value ? out.value : ""), out.length);
      if (out.value) api_.release_buffer(&minor, &out);
      if (found("name using gss_localname()", name)) return name;
    } catch (const plat::Exception& e) {
      if (out.value) api_.release_buffer(&minor, &out);
      note("name using gss_localname()", e.msg());
    }
  }

  if (!api_.krb5_init_context || !api_.krb5_free_context || !api_.krb5_parse_name ||
      !api_.krb5_free_principal || !api_.krb5_aname_to_localname) {
    note("using krb5_aname_to_localname()", "krb5_aname_to_localname not available");
  } else {
    gss::krb5_context ctx = nullptr;
    gss::krb5_principal p = nullptr;
    try {
      if (gss::krb5_error_code c = api_.krb5_init_context(&ctx))
        throw Krb5Error(api_, nullptr, "init_context", c);
      if (gss::krb5_error_code c = api_.krb5_parse_name(ctx, principal.c_str(), &p))
        throw Krb5Error(api_, ctx, "parse_name", c);
      char buf[1024] = {};
      if (gss::krb5_error_code c = api_.krb5_aname_to_localname(ctx, p, sizeof buf - 1, buf))
        throw Krb5Error(api_, ctx, "aname_to_localname", c);
      api_.krb5_free_principal(ctx, p);
      api_.krb5_free_context(ctx);
      if (found("using krb5_aname_to_localname()", buf)) return std::string(buf);
    } catch (const plat::Exception& e) {
      if (p) api_.krb5_free_principal(ctx, p);
      if (ctx) api_.krb5_free_context(ctx);
      note("using krb5_aname_to_localname()", e.msg());
    }
  }
  vlog.error("No local account for \"%s\"", principal.c_str());
  return std::nullopt;
}

GssAcceptorImpl::~GssAcceptorImpl() = default;

GaiDirect::GaiDirect() = default;
GaiDirect::~GaiDirect() = default;

uint32_t GaiDirect::newContext() {
  auto context = std::make_unique<GssAcceptorContext>();
  const uint32_t id = next_++;
  contexts_[id] = std::move(context);
  return id;
}

void GaiDirect::deleteContext(uint32_t id) { contexts_.erase(id); }

bool GaiDirect::accept(uint32_t id, size_t length, const uint8_t* token, AcceptResult& out) {
  auto i = contexts_.find(id);
  PLAT_ASSERTF(i != contexts_.end(), "i != contexts.end()");
  if (length > kMaxChannelToken) throw plat::ExceptionFmt("Token of %zu bytes is too long", length);
  GssAcceptorContext& context = *i->second;
  out.complete = context.step(length, token, out.output);
  out.principal.clear();
  out.userName.clear();
  out.messages.clear();
  out.flags = 0;
  if (!out.complete) return false;
  out.principal = context.principal();
  if (std::optional<std::string> name = context.localAccount(out.principal, out.messages))
    out.userName = *name;
  out.flags = context.flags();
  return true;
}

GssAcceptorImpl& getGssAcceptor() {
  static std::once_flag once;
  static std::unique_ptr<GssAcceptorImpl> impl;
  std::call_once(once, [] {
    if (io::MsgIpc* root = sysauth::getRootHelperIpc())
      impl = std::make_unique<GaiIpc>(*root);
    else
      impl = std::make_unique<GaiDirect>();
  });
  return *impl;
}

DelegatedCredentials::~DelegatedCredentials() { ::unlink(path_.c_str()); }

std::unique_ptr<DelegatedCredentials> storeDelegatedCredentials(GssAcceptorContext& context,
                                                                uid_t uid) {
  GssApi& api = context.api();
  if (!api.krb5_init_context || !api.krb5_free_context || !api.krb5_parse_name ||
      !api.krb5_free_principal || !api.krb5_cc_resolve || !api.krb5_cc_initialize ||
      !api.krb5_cc_close || !api.krb5_copy_ccache)
    throw plat::Exception("gss_krb5_copy_cache not available");
  if (!context.delegated()) throw plat::Exception("No delegated credentials");
  os::Passwd user;
  os::getPasswd(user, false, nullptr, uid);
  // A name of our own choosing, made afresh: whatever is planted at a
  // guessed name is left alone, and a link is never followed.
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; attempt++) {
    plat::DString name;
    name.appendf("%s/krb5cc_%ld_", plat::tempDir(), static_cast<long>(user.pw.pw_uid));
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t rnd[8];
    std::FILE* r = std::fopen("/dev/urandom", "rb");
    if (!r || std::fread(rnd, 1, sizeof rnd, r) != sizeof rnd) {
      if (r) std::fclose(r);
      throw plat::Exception("No random bytes for the credential cache's name");
    }
    std::fclose(r);
    for (uint8_t b : rnd) name.appendf("%c", kChars[b % (sizeof kChars - 1)]);
    path = name.c_str();
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) throw plat::SystemException("open credential cache", errno);
  }
  if (fd < 0) throw plat::Exception("No free name for the credential cache");
  ::close(fd);
  auto holder = std::make_unique<DelegatedCredentials>(path);

  gss::krb5_context ctx = nullptr;
  gss::krb5_principal p = nullptr;
  gss::krb5_ccache cc = nullptr;
  auto done = [&] {
    if (cc) api.krb5_cc_close(ctx, cc);
    if (p) api.krb5_free_principal(ctx, p);
    if (ctx) api.krb5_free_context(ctx);
  };
  try {
    if (gss::krb5_error_code c = api.krb5_init_context(&ctx))
      throw Krb5Error(api, nullptr, "init_context", c);
    const std::string principal = context.principal();
    if (gss::krb5_error_code c = api.krb5_parse_name(ctx, principal.c_str(), &p))
      throw Krb5Error(api, ctx, "parse_name", c);
    const std::string ccName = "FILE:" + path;
    if (gss::krb5_error_code c = api.krb5_cc_resolve(ctx, ccName.c_str(), &cc))
      throw Krb5Error(api, ctx, "cc_resolve", c);
    if (gss::krb5_error_code c = api.krb5_cc_initialize(ctx, cc, p))
      throw Krb5Error(api, ctx, "cc_initialize", c);
    gss::OM_uint32 minor = 0;
    const gss::OM_uint32 major = api.krb5_copy_ccache(&minor, context.delegated(), cc);
    checkGssStatus(api, "gss_krb5_copy_ccache", major, minor);
  } catch (...) {
    done();
    throw;
  }
  done();
  // The library may make the file anew (MIT does, with O_EXCL): it is
  // handed to the user only once it is the regular file this process made.
  fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw plat::SystemException("open credential cache", errno);
  struct stat st {};
  const bool owned = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                     ::fchown(fd, user.pw.pw_uid, user.pw.pw_gid) == 0 && ::fchmod(fd, 0600) == 0;
  const int err = errno;
  ::close(fd);
  if (!owned) throw plat::SystemException("chown credential cache", err);
  return holder;
}

bool isFinalFailure(const plat::Exception& e) {
  return e.type() &&
         (std::strcmp(e.type(), "AuthFailure") == 0 || std::strcmp(e.type(), "AuthDenied") == 0);
}

void appendCommon(const std::vector<plat::String>& ours, plat::String name,
                  std::deque<plat::String>& common) {
  for (const plat::String& o : ours) {
    if (std::strcmp(o.c_str(), name.c_str()) == 0) {
      common.push_back(std::move(name));
      return;
    }
  }
}

std::unique_ptr<qvauth::SSession> acceptToken(Acceptor& acceptor, size_t length,
                                              const uint8_t* token, plat::MBuf& reply,
                                              plat::LogSrc& log) {
  std::unique_ptr<qvauth::SSession> session = acceptor.accept(length, token, reply);
  if (static_cast<size_t>(reply.size()) > kMaxWireToken)
    throw plat::ExceptionFmt("Acceptor token of %d bytes is too long for the wire",
                             static_cast<int>(reply.size()));
  if (session) {
    log.info("SSO username \"%s\"", session->userName() ? session->userName() : "");
    if (!session->hasAccess()) throw qvauth::AuthDenied(LOC_TEXT("qvauth_error_access_denied"));
  }
  return session;
}

Acceptor::~Acceptor() = default;
AcceptorFactory::~AcceptorFactory() = default;

}  // namespace sso
