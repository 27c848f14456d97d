#include "io/UdpDgram.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "io/Endpoint.h"
#include "io/LinkInfo.h"
#include "io/PktInfo.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/SmallVector.h"
#include "rdr/PseudoRandomStream.h"

namespace io {

namespace {

plat::LogSrc vlog("UdpDgram");

plat::IntParameter gLossRate("_UdpLossRate", "", 0, false, nullptr, 0, 100);
plat::IntParameter gMtu("_UdpMtu", "", INT32_MAX, false, nullptr, 100, INT32_MAX);
plat::IntParameter gRcvBuf("UdpRcvBuf",
                           "The size in bytes to request for UDP socket receive buffers", 1536000,
                           false, nullptr, 1500, INT32_MAX);
plat::IntParameter gSndBuf("UdpSndBuf", "The size in bytes to request for UDP socket send buffers",
                           768000, false, nullptr, 1500, INT32_MAX);

constexpr int32_t kFirstReceiveBuffer = 2048;
// Datagrams up to this length that fill the buffer make it grow; nothing
// longer exists over UDP, so the buffer never passes twice this.
constexpr int32_t kMaxGrowLength = 65535;
constexpr int kAddressRoom = 128;
// A run is sent as one segmented datagram: at most this many bytes and
// segments (the system's limits are 65507 bytes and 64 segments). A batch
// holds up to this many runs and bytes.
constexpr uint32_t kRunBytes = 60000;
constexpr int kRunSegments = 64;
constexpr size_t kBatchRuns = 16;
constexpr uint32_t kBatchBytes = 256 * 1024;
// Control room per run, a multiple of the header alignment.
constexpr size_t kRunControl = 32;
static_assert(CMSG_SPACE(sizeof(uint16_t)) <= kRunControl);
// The receive buffer when the system hands over coalesced datagrams.
constexpr int32_t kCoalescedBuffer = 65536 + 1;

// Room for the packet information and for the coalescing message.
size_t receiveControlSpace(bool pktInfo, int family) {
  return (pktInfo ? PktInfo::controlSpace(family) : 0) + CMSG_SPACE(sizeof(int));
}

int32_t headerSize(bool ipv6) { return ipv6 ? 48 : 28; }

}  // namespace

DgramFragException::DgramFragException() : plat::Exception("Datagram exceeds MTU") {
  setType("DgramFragmentation");
}
DgramFragException::~DgramFragException() = default;

DgramDropException::DgramDropException() : plat::Exception("Datagram dropped from queue") {
  setType("DgramDrop");
}
DgramDropException::~DgramDropException() = default;

UdpDgram::UdpDgram(int fd)
    : FdDgram(fd, true), ownAddress_(fd, true), lossRate_(gLossRate), mtuLimit_(gMtu) {
  receiveBuffer_.setSecure(true);
  receiveBuffer_.resize(kFirstReceiveBuffer);
  batch_.setSecure(true);
  controlBuffer_.setSecure(true);
  ipv6Socket_ = os::isIpv6Family(os::socketFamily(fd));
  pktInfoEnabled_ = PktInfo::isEnabled(fd, ownAddress_.family());
  controlBuffer_.resize(
      static_cast<int32_t>(receiveControlSpace(pktInfoEnabled_, ownAddress_.family())));
  if (lossRate_ != 0) random_ = std::make_unique<rdr::PseudoRandomStream>(42, true);
  try {
    IpInfo connected(fd, false);
    peer_ = std::make_unique<IpInfo>(connected);
    peerEndpointText_ = plat::String(peer_->toString());
    displayText_ = peer_->describe("UDP");
  } catch (plat::Exception&) {
    // Not connected.
  }
}

UdpDgram::UdpDgram(int family, int port)
    : UdpDgram(os::bindSocket(IpInfo(port, false, family), SOCK_DGRAM)) {}

UdpDgram::UdpDgram(const IpInfo& address) : UdpDgram(os::bindSocket(address, SOCK_DGRAM)) {}

UdpDgram::~UdpDgram() {
  segmentsLeft_.cancel();
  if (!runs_.empty()) flushBatch();
}

bool UdpDgram::timerExpired(plat::Timer*) {
  if (segmentAt_ >= segmentEnd_ || !handler()) return false;
  try {
    handler()->dgramReadable(this);
  } catch (plat::Exception& e) {
    // The handler may have deleted this endpoint before throwing: only log.
    vlog.info("Read error: %s", e.msg());
  }
  return false;
}

bool UdpDgram::setNoFragmentation() {
  int on = IP_PMTUDISC_DO;
  bool ok = true;
  if (ipv6Socket_) {
    int on6 = IPV6_PMTUDISC_DO;
    ok = setsockopt(fd(), IPPROTO_IPV6, IPV6_MTU_DISCOVER, &on6, sizeof on6) == 0;
    // A dual-stack socket also carries IPv4; an IPv6-only one refuses this.
    (void)setsockopt(fd(), IPPROTO_IP, IP_MTU_DISCOVER, &on, sizeof on);
  } else {
    ok = setsockopt(fd(), IPPROTO_IP, IP_MTU_DISCOVER, &on, sizeof on) == 0;
  }
  if (ok) noFragmentation_ = true;
  return ok;
}

bool UdpDgram::isValidDestination(int32_t length, const uint8_t* address) {
  if (length == 4) return address[0] < 224 || address[0] > 239;
  if (length == 16) return address[0] != 255;
  return false;
}

void UdpDgram::checkDestination(const IpInfo& address) const {
  if (!allowAnyAddress_) {
    int32_t n = 0;
    const uint8_t* bytes = address.addressBytes(&n);
    if (!isValidDestination(n, bytes))
      throw plat::Exception(1, "Bad UDP address %s", address.toString());
  }
  if (!allowLowPorts_ && address.port() < 1024)
    throw plat::Exception(1, "Bad UDP port %s", address.toString());
}

void UdpDgram::connect(const IpInfo& address, const char* hostName) {
  checkDestination(address);
  os::connectFd(fd(), address, SOCK_DGRAM);
  peer_ = std::make_unique<IpInfo>(address);
  // The name bracketed as an endpoint, with the port in the numeric text's form.
  peerEndpointText_ =
      hostName
          ? plat::DString("%s::%d", endpointName(hostName, 0, 0, 0).c_str(), address.port()).take()
          : plat::String();
  displayText_ = peer_->describe("UDP", hostName);
  setBufferSizes();
}

void UdpDgram::setBufferSizes() {
  try {
    os::setReceiveBufferSize(fd(), gRcvBuf);
  } catch (plat::Exception& e) {
    vlog.error("Failed to set receive buffer: %s", e.msg());
  }
  try {
    os::setSendBufferSize(fd(), gSndBuf);
  } catch (plat::Exception& e) {
    vlog.error("Failed to set send buffer: %s", e.msg());
  }
}

bool UdpDgram::receiveCoalesced() {
  const int one = 1;
  if (::setsockopt(fd(), SOL_UDP, UDP_GRO, &one, sizeof one) != 0) return false;
  if (receiveBuffer_.size() < kCoalescedBuffer) receiveBuffer_.resize(kCoalescedBuffer);
  return true;
}

void UdpDgram::enableBroadcast() {
  const int one = 1;
  if (::setsockopt(fd(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) < 0)
    throw plat::SystemException("setsockopt", errno);
  allowAnyAddress_ = true;
}

void UdpDgram::setPktInfo(bool on) {
  PktInfo::setEnabled(fd(), ownAddress_.family(), on);
  controlBuffer_.resize(static_cast<int32_t>(receiveControlSpace(on, ownAddress_.family())));
  pktInfoEnabled_ = on;
}

void UdpDgram::send(int count, const DgramBuf* bufs) {
  if (!peer_) throw plat::Exception("send(): UDP socket not connected");
  if (batchDepth_ > 0) {
    uint64_t length = 0;
    for (int i = 0; i < count; i++) length += bufs[i].length;
    if (length > 0 && length <= kRunBytes) {
      if (dropByLoss() || length > static_cast<uint64_t>(mtuLimit_)) return;
      hold(count, bufs, static_cast<uint32_t>(length));
      return;
    }
    flushBatch();
  }
  sendMsg(count, bufs, nullptr, nullptr);
}

void UdpDgram::beginBatch() { ++batchDepth_; }

void UdpDgram::endBatch() {
  if (batchDepth_ == 0 || --batchDepth_ > 0) return;
  flushBatch();
  const int err = batchError_;
  batchError_ = 0;
  if (err) throwSendError(err, "send", peerEndpoint());
}

void UdpDgram::hold(int count, const DgramBuf* bufs, uint32_t length) {
  if (batchLength_ + length > kBatchBytes) flushBatch();
  Run* run = runs_.empty() ? nullptr : &runs_.back();
  // A segmented datagram takes equal sizes, the last one alone shorter.
  if (!run || run->closed || length > run->segment || run->length + length > kRunBytes ||
      run->count >= kRunSegments) {
    if (runs_.size() >= kBatchRuns) flushBatch();
    runs_.push_back(Run{batchLength_, 0, length, 0, false});
    run = &runs_.back();
  }
  if (batch_.size() < static_cast<int32_t>(kBatchBytes))
    batch_.resize(static_cast<int32_t>(kBatchBytes));
  uint8_t* at = batch_.data() + batchLength_;
  for (int i = 0; i < count; i++) {
    if (bufs[i].length) std::memcpy(at, bufs[i].data, bufs[i].length);
    at += bufs[i].length;
  }
  if (length < run->segment) run->closed = true;
  run->length += length;
  ++run->count;
  batchLength_ += length;
}

void UdpDgram::flushBatch() {
  if (runs_.empty()) return;
  const int err = sendRuns(0, runs_.size());
  runs_.clear();
  batchLength_ = 0;
  if (err && !batchError_) batchError_ = err;
}

int UdpDgram::sendRuns(size_t from, size_t to) {
  auto dropped = [](int err) { return err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS; };
  // One message per run (segmented, or a lone datagram) or, without
  // offload, one per datagram.
  constexpr size_t kMax = kBatchRuns * kRunSegments;
  // Kept between batches (some 80 KiB: too much for a thread's stack).
  if (sendMsgs_.size() < kMax) {
    sendMsgs_.resize(kMax);
    sendIovs_.resize(kMax);
    sendControl_.resize(kBatchRuns * kRunControl);
  }
  struct mmsghdr* msgs = sendMsgs_.data();
  struct iovec* iovs = sendIovs_.data();
  const bool offload = segmentOffload_;
  size_t n = 0;
  for (size_t r = from; r < to; r++) {
    const Run& run = runs_[r];
    const uint8_t* data = batch_.data() + run.offset;
    if (offload && run.count > 1) {
      std::memset(&msgs[n], 0, sizeof msgs[n]);
      uint8_t* control = sendControl_.data() + (r - from) * kRunControl;
      std::memset(control, 0, kRunControl);
      iovs[n] = iovec{const_cast<uint8_t*>(data), run.length};
      msgs[n].msg_hdr.msg_iov = &iovs[n];
      msgs[n].msg_hdr.msg_iovlen = 1;
      msgs[n].msg_hdr.msg_control = control;
      msgs[n].msg_hdr.msg_controllen = CMSG_SPACE(sizeof(uint16_t));
      struct cmsghdr* c = CMSG_FIRSTHDR(&msgs[n].msg_hdr);
      c->cmsg_level = SOL_UDP;
      c->cmsg_type = UDP_SEGMENT;
      c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
      const uint16_t size = static_cast<uint16_t>(run.segment);
      std::memcpy(CMSG_DATA(c), &size, sizeof size);
      ++n;
      continue;
    }
    for (uint32_t at = 0; at < run.length; at += run.segment) {
      std::memset(&msgs[n], 0, sizeof msgs[n]);
      iovs[n] = iovec{const_cast<uint8_t*>(data + at), std::min(run.segment, run.length - at)};
      msgs[n].msg_hdr.msg_iov = &iovs[n];
      msgs[n].msg_hdr.msg_iovlen = 1;
      ++n;
    }
  }
  for (size_t sent = 0; sent < n;) {
    const int r = ::sendmmsg(fd(), msgs + sent, static_cast<unsigned>(n - sent), 0);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      continue;
    }
    const int err = r < 0 ? errno : EIO;
    if (err == EINTR) continue;
    // The rest is lost as on the path.
    if (dropped(err)) return 0;
    if (!offload || (err != EIO && err != EINVAL && err != ENOPROTOOPT && err != EOPNOTSUPP))
      return err;
    // The system or the device cannot segment: the runs not yet sent (one
    // message each so far) go again one datagram each, as all from now on.
    vlog.debug("segmented send failed (%d); sending datagrams singly", err);
    segmentOffload_ = false;
    return sendRuns(from + sent, to);
  }
  return 0;
}

void UdpDgram::sendTo(int count, const DgramBuf* bufs, const IpInfo& address,
                      const PktInfo* source) {
  if (peer_ && *peer_ != address)
    throw plat::Exception("send(): UDP socket connected to another peer");
  const bool wildcard = ownAddress_.isAny();
  if (source && source->family() != 0 && !wildcard) {
    int32_t n = 0, m = 0;
    const uint8_t* a = source->addressBytes(&n);
    const uint8_t* b = ownAddress_.addressBytes(&m);
    if (n != m || std::memcmp(a, b, static_cast<size_t>(n)) != 0)
      throw plat::Exception("send(): UDP socket bound to different address");
  }
  if (!peer_) checkDestination(address);
  flushBatch();
  sendMsg(count, bufs, peer_ ? nullptr : &address, wildcard ? source : nullptr);
}

bool UdpDgram::dropByLoss() {
  return random_ && random_->readUniformU32(100) < static_cast<uint32_t>(lossRate_);
}

void UdpDgram::throwSendError(int err, const char* op, const char* endpoint) {
  if (err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) throw DgramDropException();
  if (err == EMSGSIZE) throw DgramFragException();
  // A reset on a datagram socket is the peer's port unreachable.
  if (err == ECONNRESET) err = ECONNREFUSED;
  throw plat::SystemException(plat::DString("%s(%s)", op, endpoint ? endpoint : "").c_str(), err);
}

void UdpDgram::sendMsg(int count, const DgramBuf* bufs, const IpInfo* to, const PktInfo* source) {
  PLAT_ASSERT(count >= 0);
  plat::SmallVector<struct iovec, 8> iov;
  uint64_t length = 0;
  for (int i = 0; i < count; i++) {
    length += bufs[i].length;
    iov.push_back(iovec{const_cast<uint8_t*>(bufs[i].data), bufs[i].length});
  }
  if (dropByLoss()) return;
  if (length > static_cast<uint64_t>(mtuLimit_)) return;

  struct msghdr msg {};
  msg.msg_iov = iov.data();
  msg.msg_iovlen = static_cast<size_t>(iov.size());
  if (to) {
    msg.msg_name = const_cast<struct sockaddr*>(to->sockaddrPtr());
    msg.msg_namelen = to->length();
  }
  PLAT_ASSERT(pktInfoEnabled_ || !source);
  PLAT_ASSERT(!source || source->family() == 0 || source->family() == ownAddress_.family());
  alignas(struct cmsghdr) uint8_t control[64];
  if (source && source->family() != 0) {
    msg.msg_control = control;
    msg.msg_controllen = PktInfo::controlSpace(source->family());
    PLAT_ASSERT(msg.msg_controllen <= sizeof control);
    source->toMessage(msg);
  }

  ssize_t n;
  do {
    n = ::sendmsg(fd(), &msg, 0);
  } while (n < 0 && errno == EINTR);
  const char* op = to ? "sendto" : "send";
  const char* endpoint = to ? to->toString() : peerEndpoint();
  if (n < 0) throwSendError(errno, op, endpoint);
  if (static_cast<uint64_t>(n) < length)
    throw plat::Exception(1, "%s(%s): UDP packet truncated", op, endpoint);
}

DgramBuf UdpDgram::receive(IpInfo* fromOut, PktInfo* pktInfoOut) {
  PLAT_ASSERT(pktInfoEnabled_ || !pktInfoOut);
  for (;;) {
    // The rest of a coalesced read, one datagram at a time.
    if (segmentAt_ < segmentEnd_) {
      const uint32_t n = std::min(segmentSize_, segmentEnd_ - segmentAt_);
      const uint8_t* d = receiveBuffer_.data() + segmentAt_;
      segmentAt_ += n;
      if (segmentAt_ < segmentEnd_ && !segmentsLeft_.isRunning() &&
          plat::TimerManager::currentOrNull())
        segmentsLeft_.start(0);
      if (dropByLoss()) continue;
      if (fromOut && segmentFrom_) *fromOut = *segmentFrom_;
      if (pktInfoOut) {
        struct msghdr msg {};
        msg.msg_control = segmentControl_;
        msg.msg_controllen = segmentControlLength_;
        pktInfoOut->fromMessage(msg);
      }
      return DgramBuf{n, d};
    }
    alignas(struct sockaddr_in6) uint8_t from[kAddressRoom];
    struct iovec iov {
      receiveBuffer_.data(), static_cast<size_t>(receiveBuffer_.size())
    };
    struct msghdr msg {};
    msg.msg_name = from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = controlBuffer_.data();
    msg.msg_controllen = static_cast<size_t>(controlBuffer_.size());
    ssize_t n;
    do {
      n = ::recvmsg(fd(), &msg, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) return DgramBuf();
      if (err == EMSGSIZE) throw DgramFragException();
      if (err == ECONNRESET) err = ECONNREFUSED;
      throw plat::SystemException("recvfrom()", err);
    }
    if (n == 0) continue;
    if (n >= receiveBuffer_.size()) {
      // A datagram that filled the buffer may have lost its tail.
      if (n <= kMaxGrowLength) receiveBuffer_.resize(static_cast<int32_t>(n) * 2);
      vlog.debug("discarding possibly truncated datagram of length %d", static_cast<int>(n));
      continue;
    }
    int segment = 0;
    if (msg.msg_controllen >= sizeof(struct cmsghdr))
      for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO &&
            c->cmsg_len >= CMSG_LEN(sizeof(int)))
          std::memcpy(&segment, CMSG_DATA(c), sizeof segment);
    uint32_t length = static_cast<uint32_t>(n);
    if (segment > 0 && static_cast<uint32_t>(segment) < length) {
      // Datagrams of `segment` bytes each (the last may be shorter) from one sender.
      segmentSize_ = static_cast<uint32_t>(segment);
      segmentAt_ = segmentSize_;
      segmentEnd_ = length;
      length = segmentSize_;
      if (!segmentsLeft_.isRunning() && plat::TimerManager::currentOrNull()) segmentsLeft_.start(0);
      const IpInfo sender(reinterpret_cast<struct sockaddr*>(from), msg.msg_namelen);
      if (segmentFrom_)
        *segmentFrom_ = sender;
      else
        segmentFrom_ = std::make_unique<IpInfo>(sender);
      segmentControlLength_ = 0;
      if (msg.msg_controllen <= sizeof segmentControl_) {
        std::memcpy(segmentControl_, msg.msg_control, msg.msg_controllen);
        segmentControlLength_ = static_cast<uint32_t>(msg.msg_controllen);
      }
    }
    if (dropByLoss()) continue;
    if (fromOut) {
      *fromOut = IpInfo(reinterpret_cast<struct sockaddr*>(from), msg.msg_namelen);
    }
    if (pktInfoOut) pktInfoOut->fromMessage(msg);
    return DgramBuf{length, receiveBuffer_.data()};
  }
}

const char* UdpDgram::peerEndpoint() {
  if (peerEndpointText_) return peerEndpointText_.get();
  return peer_ ? peer_->toString() : nullptr;
}

const char* UdpDgram::displayName() { return displayText_.get(); }

const char* UdpDgram::resolvedPeerEndpoint() { return peer_ ? peer_->toString() : nullptr; }

const char* UdpDgram::peerAddress() { return peer_ ? peer_->hostString() : nullptr; }

const char* UdpDgram::myEndpoint() { return ownAddress_.toString(); }

int32_t UdpDgram::safeDgramSize() {
  const int32_t header = headerSize(ipv6Socket_);
  uint32_t mtu = 0;
  if (peer_) {
    try {
      mtu = LinkInfo::routeMtu(*peer_);
    } catch (plat::Exception& e) {
      vlog.debug("Failed to get MTU: %s", e.msg());
      mtu = 0;
    }
  }
  const uint32_t minimum = static_cast<uint32_t>(header + 16);
  if (mtu >= minimum && mtu <= static_cast<uint32_t>(INT32_MAX))
    return static_cast<int32_t>(mtu) - header;
  return (ipv6Socket_ ? 1280 : 1000) - header;
}

}  // namespace io
