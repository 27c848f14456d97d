/*
 * Supplies what the single-sign-on tests run against: a private mount holding the "ssolib" link, a
 * fixture that readies the test realm, a Kerberos acceptor on the system's GSS library, and two
 * scripted servers. Both servers offer Kerberos, pass each viewer token to a KrbAcceptor and send
 * its replies back until the context is complete or the viewer asks for a retry. They record what
 * they saw in their members, then read client messages until the connection ends.
 */
#include "SsoFixtures.h"

#include <dlfcn.h>
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <link.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "MemIo.h"
#include "SessionFixture.h"
#include "SsoWire.h"
#include "TestDaemon.h"
#include "V5ServerRole.h"
#include "V5ServerSuite.h"
#include "os/Folders.h"
#include "plat/Exception.h"
#include "qvauth/AuthOffers.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rfb/CipherSuites.h"
#include "rfb/PixelFormat.h"
#include "rfbsec/SecTypeRA2.h"

namespace ssotest {

namespace {

// A folder whose whole path only the super-user can change, to mount the
// tmpfs on.
std::string rootOwnedFolder() {
  // lstat makes a symbolic link fail the folder test. Mode 0755 passes, since 0755 & 022 is 0;
  // 0775 leaves 020 and is passed over. An empty result means no folder qualified.
  for (const char* dir : {"/mnt", "/srv", "/opt", "/media"}) {
    struct stat st {};
    if (::lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && !(st.st_mode & 022))
      return dir;
  }
  return std::string();
}

// One status code can carry several messages: the library keeps context non-zero while more
// remain, and they are joined with "; ". A failed call must leave the loop, as context might then
// never reach 0.
std::string gssText(OM_uint32 code, int type) {
  std::string text;
  OM_uint32 minor = 0, context = 0;
  do {
    gss_buffer_desc b = GSS_C_EMPTY_BUFFER;
    if (gss_display_status(&minor, code, type, GSS_C_NO_OID, &context, &b) != GSS_S_COMPLETE) break;
    if (!text.empty()) text += "; ";
    text.append(static_cast<const char*>(b.value), b.length);
    gss_release_buffer(&minor, &b);
  } while (context != 0);
  return text;
}

using Bytes = std::vector<uint8_t>;

Bytes body(const std::function<void(rdr::OutStream&)>& write) {
  rdr::MemOutStream out;
  write(out);
  return {out.data(), out.data() + out.length()};
}

// Takes the next message, which must be of type 24, and parses its body with the given reader; any
// other type throws.
template <typename T>
T readBody(rfbtest::V5ServerRole& role, T (*read)(rdr::InStream&)) {
  rfbtest::V5ServerRole::Msg m = role.readMsg();
  if (m.type != 24) throw plat::ExceptionFmt("message %d instead of 24", m.type);
  rdr::MemInStream in(m.body.data(), int32_t(m.body.size()));
  return read(in);
}

}  // namespace

// Failures are not thrown: skipped_ gets the reason and the caller decides to skip. The unshared
// namespace stays with the calling thread even after destruction, which only removes the mounts.
SsoLinkDir::SsoLinkDir(Where where) : system_(where == Where::System) {
  if (::geteuid() != 0) {
    skipped_ =
        "the \"ssolib\" link must lie on a root-owned path: needs root for a mount namespace";
    return;
  }
  if (system_) {
    etcScratch_.emplace();
    mountPoint_ = etcScratch_->path();
  } else {
    mountPoint_ = rootOwnedFolder();
  }
  if (mountPoint_.empty()) {
    skipped_ = "no root-owned folder to mount a tmpfs on";
    return;
  }
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0755") !=
          0) {
    skipped_ = std::string("no mount namespace here: ") + std::strerror(errno);
    return;
  }
  // Set before the overlay is tried, so that the destructor removes the tmpfs even if the overlay
  // fails.
  mounted_ = true;
  static int serial = 0;
  scratchConfigDir_ = mountPoint_ + "/tolmar-" + std::to_string(++serial);
  if (system_) {
    const std::string upper = mountPoint_ + "/upper", work = mountPoint_ + "/work";
    ::mkdir(upper.c_str(), 0755);
    ::mkdir(work.c_str(), 0755);
    // An overlay needs its upper and work folders on one file system, here the tmpfs. Writes under
    // /etc then land in the upper folder and the real /etc stays unchanged.
    const std::string options = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
    if (::mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0) {
      skipped_ = std::string("no overlay of /etc here: ") + std::strerror(errno);
      return;
    }
    overlaid_ = true;
  }
  ::mkdir(configDir().c_str(), 0755);
  ::mkdir(libDir().c_str(), 0755);
  if (system_) return;
  // The old folder is copied, and the flag tells "none set" apart from an empty path when the
  // destructor restores it.
  if (const char* p = os::getSysConfigDir()) {
    previous_ = p;
    hadPrevious_ = true;
  }
  os::setSysConfigDir(configDir().c_str());
}

SsoLinkDir::~SsoLinkDir() {
  if (!mounted_) return;
  // The overlay goes first because its layers lie on the tmpfs; a lazy unmount works even while
  // files are open.
  if (overlaid_) ::umount2("/etc", MNT_DETACH);
  if (!system_) os::setSysConfigDir(hadPrevious_ ? previous_.c_str() : nullptr);
  ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

std::string SsoLinkDir::copyIn(const std::string& file) {
  // For a path without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole string is
  // the name.
  const std::string name = file.substr(file.rfind('/') + 1);
  const std::string dest = libDir() + "/" + name;
  {
    // The scope closes the copy, so all its bytes are written before the mode is set and the path
    // returned.
    std::ifstream in(file, std::ios::binary);
    std::ofstream out(dest, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  ::chmod(dest.c_str(), 0755);
  return dest;
}

// symlink fails if the name exists, so the earlier link is removed first.
void SsoLinkDir::linkTo(const std::string& target) {
  unlink();
  ::symlink(target.c_str(), linkPath().c_str());
}

void SsoLinkDir::unlink() { ::unlink(linkPath().c_str()); }

// Shared by the tests of the suite; it must be set before SetUp, which uses it at once.
TestKdc* RealmTest::kdc_ = nullptr;

// Missing tools or privileges skip the test, but a realm that fails to start is a failure. A
// ticket is fetched for every test, so one that drops it does not affect the next.
void RealmTest::SetUp() {
  if (kdc_->toolsMissing()) GTEST_SKIP() << kdc_->error();
  ASSERT_EQ(kdc_->error(), "") << "the test realm is up";
  if (!link_.skipped().empty()) GTEST_SKIP() << link_.skipped();
  useLibrary("libgssapi_krb5.so.2");
  ASSERT_EQ(kdc_->getTicket(), "") << "the user has a ticket";
}

void RealmTest::useLibrary(const char* soname) {
  const std::string path = systemLibraryPath(soname);
  ASSERT_FALSE(path.empty()) << soname << " is installed";
  link_.linkTo(path);
}

// Lets the dynamic loader find the library and reads the path from its link map. The path is
// copied before dlclose, which may free the map. Empty when the library cannot be loaded.
std::string systemLibraryPath(const char* soname) {
  void* h = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!h) return std::string();
  std::string path;
  struct link_map* map = nullptr;
  if (::dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
  ::dlclose(h);
  return path;
}

KrbAcceptor::KrbAcceptor() = default;

KrbAcceptor::~KrbAcceptor() {
  OM_uint32 minor = 0;
  auto ctx = static_cast<gss_ctx_id_t>(context_);
  if (ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
}

// Feeds one token to the context kept across calls. True with complete() still false means another
// token is needed. The reply can be filled even when the result is false, as GSS may produce an
// error token.
bool KrbAcceptor::accept(const std::vector<uint8_t>& token, std::vector<uint8_t>& reply) {
  OM_uint32 minor = 0, flags = 0, time = 0;
  gss_buffer_desc in{token.size(), const_cast<uint8_t*>(token.data())};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  gss_name_t source = GSS_C_NO_NAME;
  gss_cred_id_t delegated = GSS_C_NO_CREDENTIAL;
  auto ctx = static_cast<gss_ctx_id_t>(context_);
  const OM_uint32 major =
      gss_accept_sec_context(&minor, &ctx, GSS_C_NO_CREDENTIAL, &in, GSS_C_NO_CHANNEL_BINDINGS,
                             &source, nullptr, &out, &flags, &time, &delegated);
  // Stored before the error check, since the call may create or delete the context and the
  // destructor must see the current handle.
  context_ = ctx;
  reply.assign(static_cast<uint8_t*>(out.value), static_cast<uint8_t*>(out.value) + out.length);
  gss_release_buffer(&minor, &out);
  if (GSS_ERROR(major)) {
    error_ = "accept_sec_context: " + gssText(major, GSS_C_GSS_CODE) + ": " +
             gssText(minor, GSS_C_MECH_CODE);
    if (source != GSS_C_NO_NAME) gss_release_name(&minor, &source);
    return false;
  }
  complete_ = major == GSS_S_COMPLETE;
  flags_ = flags;
  if (delegated != GSS_C_NO_CREDENTIAL) {
    delegated_ = true;
    // Only the fact of delegation is kept; the credential itself is released here.
    gss_release_cred(&minor, &delegated);
  }
  if (source != GSS_C_NO_NAME) {
    gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
    if (gss_display_name(&minor, source, &name, nullptr) == GSS_S_COMPLETE)
      client_.assign(static_cast<const char*>(name.value), name.length);
    gss_release_buffer(&minor, &name);
    gss_release_name(&minor, &source);
  }
  return true;
}

void SsoServer::serve(rfbtest::ScriptedRfbServer::Peer& peer) {
  rfbsectest::Ra4ServerStart start(peer);
  rfbtest::V5ServerRole& role = start.role();
  rfbsectest::ServerSuite& suite = start.suite();
  qvauth::AuthOffers offers;
  offers.add(4, {});
  role.offerAuth(offers);
  chosen = role.readAuthChoice();
  if (chosen != 4) throw plat::ExceptionFmt("client chose method %u", chosen);
  packages = readBody<std::vector<std::string>>(role, qvauthtest::readPackages);
  role.sendMsg(24, body([&](rdr::OutStream& o) {
                 qvauthtest::writePackageChoice(o, "Kerberos", principal);
               }));
  KrbAcceptor acceptor;
  for (;;) {
    const qvauthtest::SsoToken t = readBody<qvauthtest::SsoToken>(role, qvauthtest::readToken);
    if (t.retry) {
      retried = true;
      break;
    }
    Bytes reply;
    if (!acceptor.accept(t.bytes, reply)) {
      acceptError = acceptor.error();
      break;
    }
    // A reply goes out before completion is tested, because the last accepted token can still
    // produce one the viewer needs.
    if (!reply.empty())
      role.sendMsg(24, body([&](rdr::OutStream& o) { qvauthtest::writeToken(o, reply); }));
    if (acceptor.complete()) break;
  }
  // Reached after a retry or a refused token: the empty package name says nothing more is offered,
  // and the close reason follows.
  if (!acceptor.complete()) {
    role.sendMsg(
        24, body([](rdr::OutStream& o) { qvauthtest::writePackageChoice(o, "", std::nullopt); }));
    vwrtest::sendV5CloseReason(role, "No authentication method left", 0, "NoAuthMethods");
    vwrtest::readUntilClosed(role);
    return;
  }
  client = acceptor.client();
  delegated = acceptor.delegated();
  flags = acceptor.flags();
  role.sendMsg(24, body([](rdr::OutStream& o) { qvauthtest::writeTokenLength(o, 0); }));
  role.renegotiate();
  role.authComplete();
  rfbtest::V5ServerRole::Msg init = suite.readClientMsg();
  if (init.type != 16) throw plat::ExceptionFmt("message %d instead of ClientInit", init.type);
  rfbtest::Bytes si;
  si.u16(64).u16(48).pixelFormat32().str8("kerberised");
  role.sendMsg(16, si);
  // Set before the loop, which ends only by an exception.
  opened = true;
  try {
    for (;;) suite.readClientMsg();
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
}

namespace {

std::string readShort(rdr::InStream& in) {
  const uint8_t n = in.readU8();
  std::string text(n, '\0');
  if (n) in.copyBytes(text.data(), n);
  return text;
}

// The length travels in one byte, so the text must not exceed 255 bytes.
void writeShort(rdr::OutStream& out, const std::string& text) {
  out.writeU8(uint8_t(text.size()));
  out.writeBytes(text.data(), int32_t(text.size()));
}

}  // namespace

void SsoTypeServer::serve(rfbtest::ScriptedRfbServer::Peer& peer) {
  peer.sendVersion(3, 8);
  peer.readVersionLine();
  if (peer.offerTypes({type}) != type) throw plat::Exception("another type chosen");
  rfbsec::SecTypeRA2 ra2(type, rfbsec::SecTypeRA2::kServer, &peer.in(), &peer.out(),
                         &rfbsectest::testKey(0));
  while (!ra2.complete()) ra2.step();
  rdr::InStream* in = ra2.sessionIn();
  rdr::OutStream* out = ra2.sessionOut();
  out->writeU8(1);
  out->flush();
  if (in->readU8() != 1) throw plat::Exception("SSO version other than 1");
  const uint32_t count = in->readU32();
  if (count > 16) throw plat::Exception("too many packages");
  // The names are not kept, but must be read so that the next read starts at a token length.
  for (uint32_t i = 0; i < count; i++) readShort(*in);
  writeShort(*out, "Kerberos");
  // 0 announces that a principal name follows.
  out->writeU8(0);
  writeShort(*out, principal);
  out->flush();
  KrbAcceptor acceptor;
  for (;;) {
    const uint16_t n = in->readU16();
    // This length is the retry marker, so a real token has at most 65534 bytes. The empty package
    // name sent in answer makes the viewer send user name and password instead.
    if (n == 0xFFFF) {
      retries++;
      writeShort(*out, "");
      out->flush();
      user = readShort(*in);
      password = readShort(*in);
      break;
    }
    Bytes token(n);
    if (n) in->copyBytes(token.data(), n);
    Bytes reply;
    if (!acceptor.accept(token, reply)) {
      acceptError = acceptor.error();
      return;
    }
    if (!reply.empty()) {
      out->writeU16(uint16_t(reply.size()));
      out->writeBytes(reply.data(), int32_t(reply.size()));
    }
    if (acceptor.complete()) {
      // Length 0 ends the token exchange, after any reply written above.
      out->writeU16(0);
      out->flush();
      client = acceptor.client();
      break;
    }
    out->flush();
  }
  if (type == 14 || type == 134) {
    ra2.sendFresh();
    ra2.receiveFresh();
  }
  // These types encrypt only the sign-on; from the security result on, both directions use the
  // peer's plain streams.
  if (type == 12 || type == 132) {
    in = &peer.in();
    out = &peer.out();
  }
  // The security result, 0 for success, must follow the stream switch, as the viewer reads it from
  // the stream its type ends up with.
  out->writeU32(0);
  out->flush();
  peer.setSecurityStreams(in, out);
  peer.startFraming();
  if (!peer.readClientInit()) throw plat::Exception("ClientInit not shared");
  peer.serverInit(320, 200, rfb::PixelFormat::rgb888(), "kerberised");
  opened = true;
  try {
    for (;;) peer.readClientMessage();
  } catch (const plat::Exception&) {
    // The viewer went away.
  }
}

}  // namespace ssotest
