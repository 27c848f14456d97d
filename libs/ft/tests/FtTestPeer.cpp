/*
 * Provides the offering side of a file share for the tests, with message output held in memory. A
 * write by the extension fills a body, endMsg queues it, and drain passes the queued messages to
 * the scripted peer and then lets the extension write more. In the other direction serve reads the
 * client's messages and delivers them to the same connection. The queue's byte count, which is
 * reset when messages are taken, stands in for a socket's unsent output and so controls when the
 * writers pause.
 */
#include "FtTestPeer.h"

#include "ft/FileMetadata.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rfb/MsgTypes.h"

namespace fttest {

// Equal pointers leave no room in the buffer, so a direct write ends up in overrun and throws. The
// stream exists to report a queued size.
QueueOut::QueueOut() { ptr_ = end_ = dummy_; }

int32_t QueueOut::overrun(int32_t, int32_t) {
  throw plat::Exception("QueueOut takes no bytes directly");
}

QueueMsgWriter::QueueMsgWriter(rfb::Connection* conn, int32_t maxMsg)
    : rfb::MsgWriter(conn, nullptr), maxMsg_(maxMsg) {
  // Set here and not passed to the base constructor, because queue_ is built after the base class.
  out_ = &queue_;
}

// There is one body buffer, so a message must be finished with endMsg before the next is begun;
// starting another discards what was written.
rdr::OutStream& QueueMsgWriter::writeExtensionMsg(const char* name) {
  name_ = name;
  body_.clear();
  return body_;
}

void QueueMsgWriter::endMsg(bool) {
  ExtMsg m{name_, std::vector<uint8_t>(body_.data(), body_.data() + body_.length())};
  // Counts the bodies alone, without names or framing.
  queue_.queued += static_cast<int32_t>(m.body.size());
  msgs_.push_back(std::move(m));
  body_.clear();
}

std::deque<ExtMsg> QueueMsgWriter::take() {
  std::deque<ExtMsg> out;
  out.swap(msgs_);
  // Empties the count along with the queue, which to the writers looks like a socket that has sent
  // everything.
  queue_.queued = 0;
  return out;
}

TestConnection::TestConnection(int32_t maxMsg) : rfb::Connection(nullptr), writer(this, maxMsg) {}
TestConnection::~TestConnection() = default;

void TestConnection::deliver(const std::string& name, const std::vector<uint8_t>& body) {
  rdr::MemInStream in(body.data(), static_cast<int32_t>(body.size()));
  // A false result is turned into an exception, so a message that was only partly read fails the
  // test at once.
  if (!dispatchExtensionMsg(name.c_str(), in))
    throw plat::Exception("extension message not consumed whole");
}

void SinkStream::dataReady(const uint8_t* bytes, uint32_t count) {
  calls++;
  data.append(reinterpret_cast<const char*>(bytes), count);
  // Checked after the bytes are stored, so the sink can hold somewhat more than cancelAfter when
  // it throws.
  if (data.size() >= cancelAfter) throw CancelledException("stop here");
}

void SinkStream::close(const char* text) {
  closed = true;
  closeText = text;
}

// Registers itself with the extension, which later calls back to get, create and release managers.
Managers::Managers(ft::Extension* ext) : upload(ext) { ext->setConnectionManager(this); }

Managers::~Managers() {
  // Deletes the download managers that were never released; release removes the others from the
  // map, so none is deleted twice.
  for (auto& [conn, dm] : downloads) delete dm;
}

ft::UploadManager* Managers::getUploadManager(ft::Extension*, rfb::Connection*) { return &upload; }

ft::DownloadManager* Managers::createDownloadManager(ft::Extension* ext, rfb::Connection* conn) {
  auto* dm = new ft::DownloadManager(ext, conn);
  downloads[conn] = dm;
  return dm;
}

void Managers::release(ft::UploadManager*, ft::DownloadManager* download) {
  released++;
  // The map is keyed by connection but the call brings the manager, hence the search by value. The
  // call is counted even when nothing matches, and the loop stops after erasing because the
  // iterator is no longer valid.
  for (auto it = downloads.begin(); it != downloads.end(); ++it) {
    if (it->second != download) continue;
    downloads.erase(it);
    delete download;
    break;
  }
}

ShareServer::ShareServer(std::vector<File> files, const char* extName, uint32_t flags)
    : ext(extName), files_(std::move(files)), flags_(flags) {
  conn.enableExtension(&ext, true);
}

uint32_t ShareServer::offer(const std::vector<File>& files, uint32_t flags) {
  // The order matters: entries go into the share started here, and it is marked as ended before it
  // is advertised, so the listing is complete when the client hears of it.
  const uint32_t seq = managers.upload.startShare(0, flags);
  for (const File& f : files)
    managers.upload.addEntry(std::make_unique<ft::LocalFileProxy>(f.path.c_str(), f.name.c_str()));
  managers.upload.markShareEnded();
  ext.advertiseShare(&managers.upload);
  return seq;
}

ShareServer::~ShareServer() { conn.enableExtension(&ext, false); }

void ShareServer::drain(rfbtest::ScriptedRfbServer::Peer& peer) {
  for (;;) {
    // Measured before take() sets the count to zero, so maxQueued holds the highest amount seen
    // between two drains.
    int queued = conn.writer.outStream()->unflushedBytes();
    if (queued > maxQueued) maxQueued = queued;
    std::deque<ExtMsg> msgs = conn.writer.take();
    if (msgs.empty()) return;
    for (ExtMsg& m : msgs) {
      // The header takes 14 bytes: type, share and file number at 4 each, and 2 for the length.
      // Requiring more leaves out end-of-file PDUs, which have no payload. The file number sits in
      // bytes 8 to 11, high byte first.
      if (m.body.size() > 14 && (m.body[3] == ft::kFileDataZ || m.body[3] == ft::kFileData)) {
        const uint32_t file = (uint32_t(m.body[8]) << 24) | (uint32_t(m.body[9]) << 16) |
                              (uint32_t(m.body[10]) << 8) | m.body[11];
        if (m.body[3] == ft::kFileDataZ) {
          zPayloads.emplace_back(m.body.begin() + 14, m.body.end());
          zPdus[file]++;
        } else {
          plainPdus[file]++;
        }
      }
      peer.extensionMsg(m.name, m.body);
    }
    // The output drained: the extension writes on.
    conn.notifyWriteReady();
  }
}

void ShareServer::serve(rfbtest::ScriptedRfbServer::Peer& peer) {
  peer.sendVersion(4, 1);
  peer.readVersionLine();
  if (peer.offerTypes({1}) != 1) throw plat::Exception("client chose another security type");
  peer.securityResult(0);
  peer.startFraming();
  bool clientEnabled = false;
  for (;;) {
    rfbtest::ClientRecord r = peer.readClientMessage();
    if (r.type == rfb::msgTypeClientInit) break;
    // The client may enable the extension before its ClientInit. The wish is remembered and passed
    // on after serverInit, when the connection is ready for it.
    if (r.type == rfb::msgTypeExtensionEnable && r.text == ext.name()) clientEnabled = r.on;
  }
  peer.enableExtension(ext.name(), true);
  peer.serverInit(64, 48, rfb::PixelFormat::rgb888(), "share");
  if (clientEnabled) conn.peerExtensionEnabled(ext.name(), true);

  if (!files_.empty()) offer(files_, flags_);
  drain(peer);

  while (!stop) {
    if (!peer.inputReady(20)) {
      // Reached when no input came within the wait. The hook lets a test act from the server's
      // side, and the drain after it sends what the hook caused.
      if (onIdle) onIdle(*this, peer);
      conn.notifyWriteReady();
      drain(peer);
      continue;
    }
    rfbtest::ClientRecord r;
    try {
      r = peer.readClientMessage();
    } catch (const rdr::EndOfStream&) {
      // The client closing its end is a normal finish, so the script returns without an error.
      return;
    }
    if (r.type == rfb::msgTypeExtensionEnable && r.text == ext.name()) {
      // Passes on both enabling and disabling; after a disable the extension gives up the
      // connection's managers.
      conn.peerExtensionEnabled(ext.name(), r.on);
    } else if (r.type == rfb::msgTypeExtensionMsg && r.text == ext.name()) {
      if (r.data.size() >= 4 && r.data[3] == ft::kReleaseShare) releases++;
      conn.deliver(r.text, r.data);
    }
    drain(peer);
  }
}

}  // namespace fttest
