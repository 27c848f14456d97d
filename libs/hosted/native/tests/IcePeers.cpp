/*
 * Gives the ICE tests real UDP sockets behind the channel's sender and remote interfaces, and
 * check packets whose tags are computed with OpenSSL. A UdpSender stands between a channel and its
 * socket: outgoing data is recorded, offered to the `drop` hook and then sent, while incoming
 * datagrams go to the handler with a new UdpRemote for their source. checkPacket() and tagValid()
 * share one tag computation, so a packet made by the first passes the second under the same key.
 */
#include "IcePeers.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <cstring>

#include "plat/Exception.h"
#include "rdr/OutStream.h"

namespace icetest {

UdpRemote::UdpRemote(const io::IpInfo& a, const char* relay)
    : address(a), text_(a.toString()), relay_(relay ? relay : "") {}

// Compares addresses alone, and a remote of another class is never the same.
bool UdpRemote::sameAs(hosted::IceRemote& other) {
  auto* o = dynamic_cast<UdpRemote*>(&other);
  return o && o->address == address;
}

UdpSender::UdpSender(const io::IpInfo& bind, const char* relayServer)
    : socket(new io::UdpDgram(bind)),
      text_(socket->ownAddress().toString()),
      relay_(relayServer ? relayServer : "") {}

// Keeps the socket from calling into a destroyed sender.
UdpSender::~UdpSender() { socket->setHandler(nullptr); }

void UdpSender::setHandler(Handler* h) {
  handler = h;
  socket->setHandler(h ? this : nullptr);
}

void UdpSender::prepare(hosted::IceRemote& remote) {
  if (connectOnPrepare && !prepared) socket->connect(static_cast<UdpRemote&>(remote).address);
  prepared++;
}

void UdpSender::send(int count, const io::DgramBuf* bufs, hosted::IceRemote& remote) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; i++)
    bytes.insert(bytes.end(), bufs[i].data, bufs[i].data + bufs[i].length);
  // Recorded ahead of the hook, so `sent` also holds the packets that were dropped.
  sent.push_back(bytes);
  if (drop && drop(bytes)) return;
  if (socket->isConnected())
    socket->send(count, bufs);
  else
    socket->sendTo(count, bufs, static_cast<UdpRemote&>(remote).address);
}

void UdpSender::dgramReadable(io::Dgram*) {
  // The handler is tested in every round because a callback may clear it through
  // setHandler(nullptr).
  for (int i = 0; i < 64 && handler; i++) {
    io::IpInfo from;
    io::DgramBuf d;
    try {
      d = socket->receive(&from, nullptr);
    } catch (const plat::Exception& e) {
      handler->senderError(this, e);
      return;
    }
    if (!d.data) return;
    plat::SharedPtr<hosted::IceRemote> remote(new UdpRemote(from));
    handler->dgramReadable(this, static_cast<int32_t>(d.length), d.data, remote);
  }
}

namespace {

// Stretches the key to 64 bytes with HKDF, and returns an empty vector if a step fails.
std::vector<uint8_t> tagKey(const std::string& key) {
  std::vector<uint8_t> out(64);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  size_t len = out.size();
  static const unsigned char salt[] = {'q', 't', 'm', 'i', 'c', 'e'};
  if (EVP_PKEY_derive_init(ctx) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt, sizeof salt) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(ctx, reinterpret_cast<const unsigned char*>(key.data()),
                                 static_cast<int>(key.size())) <= 0 ||
      EVP_PKEY_derive(ctx, out.data(), &len) <= 0)
    out.clear();
  EVP_PKEY_CTX_free(ctx);
  return out;
}

void computeTag(const std::string& key, const uint8_t* data, size_t length, uint8_t* out) {
  std::vector<uint8_t> k = tagKey(key);
  unsigned char mac[32];
  unsigned int macLen = 0;
  HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()), data, length, mac, &macLen);
  std::memcpy(out, mac, 16);
}

}  // namespace

// Type 0 reads `id`, type 1 reads `echoedId` and type 2 both; the one not read may be null. Before
// the tag there are 2 + 16 + 1 = 19 bytes, or 36 for type 2.
std::vector<uint8_t> checkPacket(const std::string& key, uint8_t type, const uint8_t* id,
                                 uint8_t active, const uint8_t* echoedId, uint8_t activated) {
  std::vector<uint8_t> p = {0x32, type};
  const uint8_t* first = type == 1 ? echoedId : id;
  p.insert(p.end(), first, first + 16);
  p.push_back(type == 1 ? activated : active);
  if (type == 2) {
    p.insert(p.end(), echoedId, echoedId + 16);
    p.push_back(activated);
  }
  const size_t at = p.size();
  // Resizing may move the bytes, so the pointers are taken after it.
  p.resize(at + 16);
  computeTag(key, p.data(), at, p.data() + at);
  return p;
}

bool tagValid(const std::string& key, const std::vector<uint8_t>& packet) {
  if (packet.size() < 16) return false;
  uint8_t t[16];
  computeTag(key, packet.data(), packet.size() - 16, t);
  return std::memcmp(t, packet.data() + packet.size() - 16, 16) == 0;
}

plat::MBuf keyBuf(const std::string& key) {
  plat::MBuf b;
  b.assign(static_cast<int32_t>(key.size()), reinterpret_cast<const uint8_t*>(key.data()));
  return b;
}

// Writes until the stream has no room or the bytes run out, and moves `written` on so that the
// next call resumes there. Room is asked again after each flush, with at most 8192 bytes at a
// time.
void writeAsRoomAllows(io::Io& io, const std::string& bytes, size_t& written) {
  while (written < bytes.size()) {
    const int32_t room = io.outStream()->space();
    if (room <= 0) break;
    const auto n = static_cast<int32_t>(
        std::min<size_t>({static_cast<size_t>(room), bytes.size() - written, 8192}));
    io.outStream()->writeBytes(bytes.data() + written, n);
    io.outStream()->flush();
    written += static_cast<size_t>(n);
  }
}

}  // namespace icetest
