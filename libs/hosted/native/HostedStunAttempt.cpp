#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/RandomStream.h"
#include "http/UserAgent.h"
#include "io/LocalAddresses.h"
#include "io/PktInfo.h"
#include "io/UdpDgram.h"
#include "native/HostedStun.h"
#include "native/StunMessage.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"

namespace hosted {

namespace {

// The log source of HostedStun: an attempt is part of it.
plat::LogSrc& vlog() { return HostedStun::logSrc(); }

constexpr int kDumpLevel = 110;

// The numeric endpoint text of io::IpInfo: "host::port", "[v6]::port"; a
// single colon is taken too.
io::IpInfo parseServer(const char* text) {
  const char* end = text[0] == '[' ? strchr(text, ']') : strchr(text, ':');
  if (!end) throw plat::Exception("Bad STUN server address");
  if (*end == ']') end++;
  const char* port = end;
  while (*port == ':') port++;
  if (port == end || !*port || strspn(port, "0123456789") != strlen(port) || strlen(port) > 5)
    throw plat::Exception("Bad STUN server address");
  const int value = atoi(port);
  if (value > 65535) throw plat::Exception("Bad STUN server address");
  return io::IpInfo(std::string(text, end).c_str(), value);
}

}  // namespace

HostedStun::Attempt::Attempt(HostedStunCallback* requester, HostedStun* owner)
    : requester_(requester),
      owner_(owner),
      retransmitMs_(static_cast<uint32_t>(int(hostedStunRetransmitTimeParam()))),
      retransmitTimer_(this),
      maxTimer_(this),
      doneTimer_(this) {
  crypto::RandomStream random;
  random.copyBytes(transactionId_, sizeof transactionId_);
  try {
    gatherAddresses(localAddresses_);
  } catch (const plat::Exception& e) {
    vlog().info("Could not enumerate local addresses: %s", e.msg());
  }
}

HostedStun::Attempt::~Attempt() {
  if (socket_) socket_->setHandler(nullptr);
}

void HostedStun::Attempt::gatherAddresses(std::vector<io::IpInfo>& out) {
  const int max = hostedStunMaxAddrsParam();
  int v4 = 0, v6 = 0;
  for (const io::IpInfo& a : io::getLocalAddresses()) {
    int& count = a.family() == AF_INET6 ? v6 : v4;
    if (count >= max) {
      vlog().debug("Skipping address %s", a.hostString());
      continue;
    }
    count++;
    out.push_back(a);
  }
}

void HostedStun::Attempt::start(const char* server, const char* userName, const char* password) {
  // Under way already: start over with a new socket.
  if (socket_) {
    socket_->setHandler(nullptr);
    socket_ = plat::SharedPtr<io::UdpDgram>();
  }
  retransmitTimer_.cancel();
  maxTimer_.cancel();
  retransmitMs_ = static_cast<uint32_t>(int(hostedStunRetransmitTimeParam()));
  password_ = plat::SecureString(plat::String(password));
  try {
    serverAddress_ = parseServer(server);
    socket_ = plat::SharedPtr<io::UdpDgram>(new io::UdpDgram(serverAddress_.family(), 0));
    socket_->setHandler(this);
    socket_->setPktInfo(true);

    StunMessage m;
    m.method = stun::kBinding;
    m.clazz = StunMessage::Request;
    std::memcpy(m.transactionId, transactionId_, sizeof transactionId_);
    StunAttr& user = m.addAttr(stun::kUsername);
    user.length = static_cast<int32_t>(strlen(userName));
    user.bytes = reinterpret_cast<const uint8_t*>(userName);
    plat::String agent = http::getUserAgent();
    StunAttr& software = m.addAttr(stun::kSoftware);
    software.length = static_cast<int32_t>(agent.length());
    software.bytes = reinterpret_cast<const uint8_t*>(agent.c_str());
    m.addAttr(stun::kMessageIntegrity);
    m.log(vlog(), kDumpLevel, "Building");
    alignas(4) uint8_t buf[1500];
    StunWriter w(buf, sizeof buf);
    writeStunMessage(w, m, static_cast<int32_t>(strlen(password)),
                     reinterpret_cast<const uint8_t*>(password));
    request_.assign(w.length(), buf);
    send();
    retransmitTimer_.start(static_cast<int32_t>(retransmitMs_));
    maxTimer_.start(hostedStunMaxTimeParam());
  } catch (const plat::Exception& e) {
    vlog().error("Unable to send Binding request: %s", e.msg());
    owner_->markServiceDown();
    finish();
  }
}

void HostedStun::Attempt::send() {
  vlog().debug("Sending STUN packet --> %s", serverAddress_.toString());
  io::DgramBuf b{static_cast<uint32_t>(request_.size()), request_.data()};
  socket_->sendTo(1, &b, serverAddress_);
}

void HostedStun::Attempt::finish() {
  retransmitTimer_.cancel();
  maxTimer_.cancel();
  doneTimer_.start(0);
  if (socket_) socket_->setHandler(nullptr);
}

bool HostedStun::Attempt::timerExpired(plat::Timer* timer) {
  if (timer == &retransmitTimer_) {
    retransmitMs_ = retransmitMs_ > 0x7FFFFFFF / 2 ? 0x7FFFFFFF : retransmitMs_ * 2;
    try {
      send();
    } catch (const plat::Exception& e) {
      vlog().error("Unable to send Binding request: %s", e.msg());
      owner_->markServiceDown();
      finish();
      return false;
    }
    retransmitTimer_.start(static_cast<int32_t>(retransmitMs_));
    return false;
  }
  if (timer == &maxTimer_) {
    vlog().debug("STUN timed out after %dms", maxTimer_.intervalMs());
    owner_->markServiceDown();
    finish();
    return false;
  }
  complete();  // destroys this
  return false;
}

void HostedStun::Attempt::dgramReadable(io::Dgram*) {
  try {
    // A handful at a time; a finished attempt reads no more.
    for (int i = 0; i < 16 && socket_ && !doneTimer_.isRunning(); i++) {
      io::IpInfo from;
      io::PktInfo info;
      io::DgramBuf d = socket_->receive(&from, &info);
      if (!d.data) return;
      if (info.family()) responseLocalAddress_ = io::IpInfo(info, 0);
      // The codec reads a copy on a 4-byte boundary, whatever the socket's
      // buffer gives.
      alignas(4) uint8_t copy[1500];
      if (d.length > sizeof copy) {
        vlog().verbose("Discarding invalid/unauthenticated STUN packet");
        continue;
      }
      std::memcpy(copy, d.data, d.length);
      received(copy, static_cast<int32_t>(d.length));
    }
  } catch (const plat::Exception& e) {
    vlog().error("STUN failed: %s", e.msg());
    owner_->markServiceDown();
    finish();
  }
}

void HostedStun::Attempt::received(const uint8_t* data, int32_t length) {
  StunMessage m(length, data, static_cast<int32_t>(password_.length()),
                reinterpret_cast<const uint8_t*>(password_.c_str()));
  if (!m.valid) {
    vlog().verbose("Discarding invalid/unauthenticated STUN packet");
    integrityNotice_.note(m, vlog(), "STUN", serverAddress_);
    return;
  }
  m.log(vlog(), kDumpLevel, "Received");
  if (std::memcmp(m.transactionId, transactionId_, sizeof transactionId_) != 0 ||
      m.method != stun::kBinding) {
    vlog().verbose("Received mismatched STUN packet");
    return;
  }
  if (m.clazz == StunMessage::ErrorResponse) {
    if (!m.checkErrorResponse(vlog())) return;
    owner_->forgetServer();
    owner_->finishAll();
    return;
  }
  if (m.clazz != StunMessage::SuccessResponse) {
    vlog().verbose("Received unexpected message class");
    return;
  }
  StunAttrSlot mapped{stun::kXorMappedAddress, nullptr, false};
  StunAttrSlot integrity{stun::kMessageIntegrity, nullptr, false};
  StunAttrSlot* slots[] = {&mapped, &integrity};
  if (!m.bindAttrs(2, slots)) {
    vlog().debug("Invalid Binding success response");
    return;
  }
  io::IpInfo address = mapped.found->toIpInfo();
  externalAddress_.reset();
  bool local = false;
  for (const io::IpInfo& a : localAddresses_) local = local || a.sameAddress(address);
  if (!local) externalAddress_ = std::make_unique<io::IpInfo>(address);
  finish();
}

void HostedStun::Attempt::complete() {
  std::vector<StunReflexive> reflexive;
  if (socket_ && externalAddress_) {
    reflexive.push_back({socket_, *externalAddress_});
    io::IpInfo sentOn(responseLocalAddress_);
    sentOn.setPort(socket_->ownAddress().port());
    vlog().debug("STUN packet was sent on address: %s", sentOn.toString());
    vlog().debug("Detected NAT. External address is %s", externalAddress_->hostString());
  } else {
    vlog().debug("Detected no NAT");
  }
  socket_ = plat::SharedPtr<io::UdpDgram>();
  std::vector<plat::SharedPtr<io::UdpDgram>> hostSockets;
  for (const io::IpInfo& a : localAddresses_) {
    try {
      hostSockets.push_back(plat::SharedPtr<io::UdpDgram>(new io::UdpDgram(a)));
    } catch (const plat::Exception& e) {
      vlog().info("Could not bind for host candidate: %s", e.msg());
    }
  }
  HostedStunCallback* requester = requester_;
  HostedStun* owner = owner_;
  owner->removeAttempt(this);  // destroys this
  requester->stunComplete(hostSockets, reflexive);
}

}  // namespace hosted
