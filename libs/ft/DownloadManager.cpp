/*
 * Follows the share a peer advertises and downloads files from it. An advertised share is
 * requested, its entries are collected, and at its end a ShareProxy with copies of them becomes
 * the extension's current share. Each file then needs a request and a stream under one id; the
 * write methods send what the connection accepts and keep the rest, while dataReceived() feeds the
 * streams and holds the peer to the window it was given. Streams, requests and draining allowances
 * are used under one recursive lock, and a stream leaves the map before it is closed.
 */
#include "ft/DownloadManager.h"

#include <algorithm>
#include <cstring>

#include "ft/Extension.h"
#include "ft/FtStrings.h"
#include "ft/MsgWriter.h"
#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "loc/TimeString.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"

namespace ft {

namespace {

plat::LogSrc vlog("DownloadManager");
plat::LogSrc shareLog("ShareProxy");

plat::IntParameter gLwm("FileTransferLWM",
                        "Number of outstanding bytes before renewing a download, or -1 to "
                        "disable renewal suppression.",
                        -1, false, nullptr, -1, 2147483647);

// Guards every share's reference count.
std::mutex& refsLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// Stream

DownloadManager::Stream::Stream() { activity_.begin(); }
DownloadManager::Stream::~Stream() = default;

// ShareProxy

ShareProxy::ShareProxy(DownloadManager* manager, Extension* ext)
    : manager_(manager), ext_(ext), flags_(manager->flags()), seq_(manager->seq()) {
  // Copies the entries, because the manager clears its own list when another share is advertised
  // or this one is withdrawn.
  for (const FileMetadataPtr& e : manager->entries()) entries_.emplace_back(new FileMetadata(*e));
}

ShareProxy::~ShareProxy() = default;

void ShareProxy::addRef() {
  std::lock_guard<std::mutex> guard(refsLock());
  refs_++;
}

// The last reference tells the peer that the share is released, removes the proxy from the
// extension and deletes it. A failed write is only logged, so the removal still happens.
void ShareProxy::release() {
  {
    // The guard covers the count alone; it is gone before the manager writes to the connection.
    std::lock_guard<std::mutex> guard(refsLock());
    if (--refs_ > 0) return;
  }
  if (manager_) {
    try {
      manager_->releaseShare(seq_);
      manager_->writeReleases();
    } catch (const plat::Exception& e) {
      shareLog.error("Error while releasing share: %s", e.msg());
    }
  }
  ext_->removeShare(this);
  delete this;
}

// With no manager, the last release() sends nothing to the peer and only removes the proxy.
void ShareProxy::detach() { manager_ = nullptr; }

// A single entry is shown by its full name and size. Several are shown by their common first path
// part, the total size and the number of files: "a/x" and "a/y" give "a", while "a/x" and "b" give
// the text for several top-level files. The result belongs to the proxy and lasts until the next
// call.
const char* ShareProxy::description() {
  registerMessages();
  uint64_t total = 0;
  uint32_t files = 0;
  std::string common;
  bool same = true;
  for (size_t i = 0; i < entries_.size(); i++) {
    const FileMetadata& e = *entries_[i];
    total += e.size;
    // Folders are left out of the count, though their size is part of the total.
    if (!e.isDirectory()) files++;
    std::string name = e.name.c_str();
    std::string first = name.substr(0, name.find('/'));
    if (i == 0)
      common = first;
    else if (first != common)
      same = false;
  }
  plat::DString size = loc::byteSizeText(total);
  if (entries_.size() == 1) {
    description_ = plat::DString("%s (%s)", entries_[0]->name.c_str(), size.get());
    return description_.get();
  }
  loc::FmtArgs count;
  count.add(files);
  plat::String filesText;
  loc::formatArgs(filesText, LOC_PLURAL("ft_shareproxy_num_files", files), count.head());
  description_ = plat::DString(
      "%s (%s, %s)", same ? common.c_str() : LOC_TEXT("ft_shareproxy_multiple_toplevel_files"),
      size.get(), filesText.c_str());
  return description_.get();
}

// DownloadManager

plat::IntParameter& DownloadManager::fileTransferLwmParam() { return gLwm; }

DownloadManager::DownloadManager(Extension* ext, rfb::Connection* conn) : ext_(ext), conn_(conn) {}

DownloadManager::~DownloadManager() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Cleared before the streams close, so nothing they call back into here writes to the
  // connection.
  conn_ = nullptr;
  std::map<StreamId, Stream*> streams;
  // The streams are moved out first, so a close() that comes back here finds an empty map and
  // can't disturb the loop.
  streams.swap(streams_);
  requests_.clear();
  for (auto& [id, stream] : streams) stream->close("Connection closed");
  ext_->orphanShares(this);
}

// Sequence number 0 means that no share is on offer. A repeat of the current number is ignored, so
// entries already received are kept.
void DownloadManager::newShare(uint32_t seq, uint32_t flags) {
  if (!conn_ || seq == seq_) return;
  entries_.clear();
  seq_ = seq;
  flags_ = flags;
  state_ = seq ? State::Advertised : State::None;
  ext_->scheduleWriteMsg(conn_);
}

bool DownloadManager::writeShareRequest() {
  if (state_ != State::Advertised || !conn_) return false;
  // The state moves on only when the writer took the message; otherwise the share stays Advertised
  // and the next call tries again.
  if (ext_->getWriter(conn_)->writeReqShare(seq_, "", 0)) state_ = State::Requested;
  return true;
}

void DownloadManager::addEntry(const FileMetadataPtr& entry) {
  // A peer could otherwise grow the list without end.
  if (entries_.size() >= kMaxEntries)
    throw plat::ExceptionFmt("Share %u has more than %zu entries", seq_, kMaxEntries);
  entries_.push_back(entry);
}

void DownloadManager::endShare(uint32_t seq) {
  // Checked first, so the end of another share leaves the state and the current share untouched.
  if (seq != seq_) throw plat::Exception("Bad sequence number in ready");
  state_ = State::Complete;
  activate(seq);
}

void DownloadManager::activate(uint32_t) {
  vlog.debug("activate %u", seq_);
  // The proxy copies the entry list at this moment, so the list has to be complete by now.
  ext_->setCurrentShare(new ShareProxy(this, ext_));
}

void DownloadManager::deactivate() { ext_->setCurrentShare(nullptr); }

void DownloadManager::withdrawn(uint32_t seq) {
  ShareProxy* current = ext_->getCurrentShare();
  if (current && current->seq() == seq && current->manager() == this) deactivate();
  if (seq == seq_) {
    entries_.clear();
    seq_ = 0;
    state_ = State::None;
  }
  {
    registerMessages();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Matching streams are collected here and closed after the loop, since close() may come back
    // and change the map.
    std::vector<std::pair<StreamId, Stream*>> closing;
    for (auto it = streams_.begin(); it != streams_.end();) {
      if (it->first.seq == seq) {
        // The peer's uploads of the share may still be sending.
        keepDraining(it->first, it->second);
        closing.emplace_back(*it);
        // Has to follow keepDraining(), which looks for the request to tell whether the peer was
        // ever asked for data.
        requests_.erase(it->first);
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [id, stream] : closing) stream->close(LOC_TEXT("ft_downloadsdialog_withdrawn"));
  }
  if (current) current->release();
}

void DownloadManager::releaseShare(uint32_t seq) { releases_.insert(seq); }

// True whenever releases were waiting, even if all of them were written by this call. Those the
// writer refuses stay in the set for the next one.
bool DownloadManager::writeReleases() {
  if (releases_.empty()) return false;
  if (!conn_ || !ext_->hasConnection(conn_)) return true;
  MsgWriter* writer = ext_->getWriter(conn_);
  while (!releases_.empty() && writer->writeReleaseShare(*releases_.begin()))
    releases_.erase(releases_.begin());
  return true;
}

// Only queues the request; a second one for the same id replaces the first. The id's stream has to
// be added before writeFileRequests() runs, because a request without a stream is dropped there.
void DownloadManager::requestFile(StreamId id, const char* name, uint64_t start, uint64_t end) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!name || !*name) throw plat::Exception("NULL or empty relName");
  PendingRequest& r = requests_[id];
  r.name = name;
  r.start = start;
  r.end = end;
  r.activity = std::make_unique<os::ProcessActivity>();
  r.activity->begin();
}

void DownloadManager::addStream(StreamId id, Stream* stream) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (streams_.count(id)) throw plat::Exception("A stream with that id already exists");
  streams_[id] = stream;
  stream->startTime_ = plat::monotonicNow();
  // A reused id starts afresh: what was left to drain from an earlier stream no longer counts.
  draining_.erase(id);
}

DownloadManager::Stream* DownloadManager::getStream(StreamId id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second;
}

// True means that the writer refused a request; it and those after it stay queued. False means
// that nothing is left to send or there is no connection.
bool DownloadManager::writeFileRequests() {
  if (!conn_) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  MsgWriter* writer = ext_->getWriter(conn_);
  for (auto it = requests_.begin(); it != requests_.end();) {
    auto s = streams_.find(it->first);
    if (s == streams_.end()) {
      it = requests_.erase(it);
      continue;
    }
    Stream* stream = s->second;
    // Read once, so the window sent to the peer is the very one stored in limitSent_, against
    // which incoming data is checked.
    const uint64_t window = stream->limit();
    const uint8_t flags = ext_->wantsCompression(conn_) ? 1 : 0;
    if (!writer->writeReqFile(it->second.name.c_str(), it->first, window, it->second.start,
                              it->second.end, flags))
      return true;
    vlog.info("Requested %s", it->second.name.c_str());
    vlog.debug("id=(%u, %u), start=%llu, end=%llu, window=%llu", it->first.seq, it->first.file,
               static_cast<unsigned long long>(it->second.start),
               static_cast<unsigned long long>(it->second.end),
               static_cast<unsigned long long>(window));
    stream->limitSent_ = window;
    stream->start_ = it->second.start;
    stream->end_ = it->second.end;
    it = requests_.erase(it);
  }
  return false;
}

// Raises the peer's byte limit for streams that can take more. With a low-water mark of 1000 and a
// limit of 5000, a stream at 3000 still has 2000 bytes outstanding and is skipped; at 4000 it has
// 1000 and is renewed if its limit has grown. With -1, any growth is sent.
bool DownloadManager::writeRenewals() {
  if (!conn_) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  MsgWriter* writer = ext_->getWriter(conn_);
  const int lwm = gLwm;
  for (auto& [id, stream] : streams_) {
    // A request not yet written will carry the current window itself.
    if (requests_.count(id)) continue;
    // Limits are offsets in the file, not byte counts: a stream started at 100 that has received
    // 50 bytes is at 150.
    const uint64_t received = stream->start_ + stream->bytesReceived_;
    if (lwm != -1 && stream->limitSent_ > received &&
        stream->limitSent_ - received > static_cast<uint64_t>(lwm))
      continue;
    const uint64_t limit = stream->limit();
    if (limit <= stream->limitSent_) continue;
    if (!writer->writeUpdateByteLimit(id, limit)) return true;
    stream->limitSent_ = limit;
  }
  return false;
}

bool DownloadManager::writeAborts() {
  if (aborts_.empty()) return false;
  if (!conn_ || !ext_->hasConnection(conn_)) return true;
  MsgWriter* writer = ext_->getWriter(conn_);
  while (!aborts_.empty() && writer->writeAbortFile(*aborts_.begin()))
    aborts_.erase(aborts_.begin());
  return true;
}

// Sends the abort at once if it can; without a connection, or if the writer refuses, it waits for
// writeAborts().
void DownloadManager::abort(StreamId id) {
  if (conn_ && ext_->hasConnection(conn_) && ext_->getWriter(conn_)->writeAbortFile(id)) return;
  aborts_.insert(id);
}

// How many more bytes the peer may send for the id. With start 100, end 500, a limit of 300 and 50
// bytes received, it is 300 - 150 = 150. It is 0 for an unknown id and for a request not yet
// written; a closed stream gives what is left to drain.
uint64_t DownloadManager::dataRoom(StreamId id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto s = streams_.find(id);
  if (s != streams_.end()) {
    if (requests_.count(id)) return 0;
    const Stream* st = s->second;
    const uint64_t allowed = std::min(st->limitSent_, st->end_);
    const uint64_t at = st->start_ + st->bytesReceived_;
    return allowed > at ? allowed - at : 0;
  }
  auto d = draining_.find(id);
  return d == draining_.end() ? 0 : d->second;
}

// Remembers how much the peer may still send for a stream about to close, so that late data is
// dropped quietly. A request that was never written leaves nothing to wait for.
void DownloadManager::keepDraining(StreamId id, const Stream* stream) {
  if (requests_.count(id)) return;
  const uint64_t allowed = std::min(stream->limitSent_, stream->end_);
  const uint64_t at = stream->start_ + stream->bytesReceived_;
  if (allowed > at) draining_[id] = allowed - at;
}

void DownloadManager::refuse(StreamId id, Stream* stream, uint64_t allowed) {
  vlog.error("(%u, %u) sent past the %llu bytes asked for: download aborted", id.seq, id.file,
             static_cast<unsigned long long>(allowed));
  abort(id);
  streams_.erase(id);
  requests_.erase(id);
  stream->close("The sender sent more than was asked for");
}

// Takes one block of a file; a count of 0 marks its end. The lock is held while the stream handles
// the data, and being recursive it lets the stream call back into the manager on this thread.
void DownloadManager::dataReceived(StreamId id, const uint8_t* bytes, uint32_t count) {
  if (!conn_) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto s = streams_.find(id);
  if (s == streams_.end()) {
    // Data already on its way when the file was closed here.
    auto d = draining_.find(id);
    if (d != draining_.end()) {
      // With 300 bytes left, a block of 100 leaves 200. The end mark, or a block larger than what
      // is left, removes the id.
      if (count == 0 || count > d->second)
        draining_.erase(d);
      else
        d->second -= count;
      return;
    }
    vlog.debug("Data received for unknown id (%u, %u)", id.seq, id.file);
    return;
  }
  Stream* stream = s->second;
  if (count > 0) {
    // Nothing before the request was written, nothing past the window or
    // the end it asked for.
    const bool requested = !requests_.count(id);
    const uint64_t allowed = requested ? std::min(stream->limitSent_, stream->end_) : 0;
    const uint64_t at = stream->start_ + stream->bytesReceived_;
    // With 1000 allowed, a block of 100 at offset 900 just fits and one of 200 is refused. The
    // last test catches a sum that wraps past the 64-bit range.
    if (!requested || at + count > allowed || at + count < at) {
      refuse(id, stream, allowed > stream->start_ ? allowed - stream->start_ : 0);
      return;
    }
    try {
      stream->dataReady(bytes, count);
      stream->bytesReceived_ += count;
      return;
    } catch (const Stream::CancelledException& e) {
      vlog.debug("dataReady: %s", e.msg());
    } catch (const plat::Exception& e) {
      vlog.error("dataReady: %s", e.msg());
    }
    // The refused block has arrived all the same, so it is counted before keepDraining() works out
    // what is still to come.
    stream->bytesReceived_ += count;
    abort(id);
    keepDraining(id, stream);
    finish(id, stream, true);
    return;
  }
  finish(id, stream, false);
}

void DownloadManager::finish(StreamId id, Stream* stream, bool cancelled) {
  vlog.info("Download %s.", cancelled ? "cancelled" : "complete");
  int64_t elapsed = (plat::monotonicNow() - stream->startTime_) / plat::kTicksPerMs;
  // At least 1 ms, so the division for the rate below can't be by zero.
  if (elapsed < 2) elapsed = 1;
  vlog.debug("%u bytes transferred in %ums. %u bytes/second",
             static_cast<unsigned>(stream->bytesReceived_), static_cast<unsigned>(elapsed),
             static_cast<unsigned>(stream->bytesReceived_ * 1000 / uint64_t(elapsed)));
  // Comes last, as the log lines above still read the stream.
  closeStream(id, "");
}

void DownloadManager::fileError(StreamId id, const char* text) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // After the peer's error, no further data is expected for the id.
  draining_.erase(id);
  closeStream(id, text);
}

// The caller holds the lock. The stream leaves the map before close() runs, so a lookup from
// inside it no longer finds the id. The request is removed even when there is no stream and the
// result is false.
bool DownloadManager::closeStream(StreamId id, const char* text) {
  auto s = streams_.find(id);
  requests_.erase(id);
  if (s == streams_.end()) return false;
  Stream* stream = s->second;
  streams_.erase(s);
  stream->close(text);
  return true;
}

// The abort is queued whether or not the stream is known, then tried at once.
void DownloadManager::cancelDownload(StreamId id) {
  aborts_.insert(id);
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto s = streams_.find(id);
    // Before closeStream(), which removes the request and the stream that this depends on.
    if (s != streams_.end()) keepDraining(id, s->second);
    closeStream(id, "Download cancelled");
  }
  writeAborts();
}

// Ids that are only draining don't count as transfers.
bool DownloadManager::hasTransfers() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return !requests_.empty() || !streams_.empty();
}

}  // namespace ft
