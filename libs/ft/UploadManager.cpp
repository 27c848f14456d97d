#include "ft/UploadManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ft/Extension.h"
#include "plat/LogSrc.h"
#include "plat/Time.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/PseudoRandomStream.h"

namespace ft {

namespace {

plat::LogSrc vlog("UploadManager");

size_t countSlashes(const std::string& s) { return std::count(s.begin(), s.end(), '/'); }

}  // namespace

UploadManager::Listener::~Listener() = default;

// PartialShareEnum

PartialShareEnum::PartialShareEnum(const std::vector<std::unique_ptr<FileProxy>>& entries,
                                   size_t position, const char* folder, uint32_t depth)
    : entries_(entries), position_(position), folder_(folder ? folder : ""), depth_(depth) {
  advance();
}

const FileMetadata* PartialShareEnum::current() {
  if (pending_) return pending_.get();
  return position_ < entries_.size() ? entries_[position_].get() : nullptr;
}

void PartialShareEnum::next() {
  pending_.reset();
  if (position_ < entries_.size()) position_++;
  advance();
}

void PartialShareEnum::advance() {
  for (; position_ < entries_.size(); position_++) {
    std::string name = entries_[position_]->name.c_str();
    std::string rest = name;
    if (!folder_.empty()) {
      if (name.compare(0, folder_.size(), folder_) != 0) continue;
      rest = name.substr(folder_.size());
      if (folder_.back() != '/') {
        if (rest.empty() || rest[0] != '/') continue;
        rest = rest.substr(1);
      }
      if (rest.empty()) continue;
    }
    if (depth_ == 0 || countSlashes(rest) < depth_) return;
    // A deeper entry stands for its ancestor at the depth, once.
    size_t cut = 0;
    for (uint32_t i = 0; i < depth_; i++) cut = rest.find('/', i ? cut + 1 : 0);
    const std::string ancestor = name.substr(0, name.size() - rest.size() + cut);
    bool seen = false;
    for (size_t i = 0; i < position_ && !seen; i++) {
      const char* earlier = entries_[i]->name.c_str();
      seen =
          ancestor == earlier || (std::strncmp(earlier, ancestor.c_str(), ancestor.size()) == 0 &&
                                  earlier[ancestor.size()] == '/');
    }
    if (seen) continue;
    pending_ =
        std::make_unique<FileMetadata>(ancestor.c_str(), FileMetadata::kDirectory, 0, 0, 0, 0);
    return;
  }
}

// UploadManager

UploadManager::UploadManager(Extension* ext) : ext_(ext) {}

UploadManager::~UploadManager() = default;

uint32_t UploadManager::nextSeq() {
  if (lastSeq_ == 0) {
    rdr::PseudoRandomStream random(static_cast<uint64_t>(plat::timeNow()));
    while (lastSeq_ == 0) lastSeq_ = random.readU32();
    return lastSeq_;
  }
  if (++lastSeq_ == 0) lastSeq_ = 1;
  return lastSeq_;
}

uint32_t UploadManager::startShare(uint32_t seq, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  seq_ = seq ? seq : nextSeq();
  lastSeq_ = seq_;
  for (auto it = history_.begin(); it != history_.end();)
    it = it->second.holders.empty() ? history_.erase(it) : std::next(it);
  ShareRecord& rec = history_[seq_];
  rec.flags = flags;
  rec.entries.clear();
  rec.holders.clear();
  states_.clear();
  shareEnded_ = false;
  return seq_;
}

void UploadManager::addEntry(std::unique_ptr<FileProxy> entry) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  history_[seq_].entries.push_back(std::move(entry));
}

void UploadManager::markShareEnded() { shareEnded_ = true; }

bool UploadManager::isShareEmpty() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = history_.find(seq_);
  return it == history_.end() || it->second.entries.empty();
}

void UploadManager::refreshShares() {
  std::vector<rfb::Connection*> conns;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto& [conn, st] : states_)
      if (st.state != State::Idle) conns.push_back(conn);
  }
  for (rfb::Connection* conn : conns) sendShare(conn);
}

void UploadManager::addListener(Listener* listener) { listeners_.push_back(listener); }

void UploadManager::removeListener(Listener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

std::vector<UploadManager::Listener*> UploadManager::listeners() { return listeners_; }

bool UploadManager::hasHistory(uint32_t seq) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return history_.count(seq) != 0;
}

UploadManager::State UploadManager::stateOf(rfb::Connection* conn) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = states_.find(conn);
  return it == states_.end() ? State::Idle : it->second.state;
}

const char* UploadManager::errorCodeName(int err, plat::String& buf) {
  switch (err) {
    case EACCES:
      return "AccessDenied";
    case ENOSPC:
      return "DiskFull";
    case EAGAIN:
      return "NotReady";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "SystemPrefix%d", err);
      buf = plat::String(text);
      return buf.c_str();
    }
  }
}

void UploadManager::advertise(rfb::Connection* conn) {
  std::vector<std::unique_ptr<FileProxy>>* entries;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ConnShareState& st = states_[conn];
    st = ConnShareState{State::Advertise, seq_, "", 0, 0};
    entries = &history_[seq_].entries;
  }
  for (Listener* l : listeners()) l->shareStarted(conn, seq_, *entries);
  sendShare(conn);
}

bool UploadManager::listPending(rfb::Connection* conn) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = states_.find(conn);
  if (it == states_.end() || it->second.state == State::Idle) return false;
  auto rec = history_.find(it->second.seq);
  const size_t count = rec == history_.end() ? 0 : rec->second.entries.size();
  return shareEnded_ || count > it->second.sent;
}

void UploadManager::sendShare(rfb::Connection* conn) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = states_.find(conn);
  if (it == states_.end()) {
    vlog.error("Share uploaded or not pending");
    return;
  }
  ConnShareState& st = it->second;
  ShareRecord& rec = history_[st.seq];
  MsgWriter* writer = ext_->getWriter(conn);
  switch (st.state) {
    case State::Advertise:
      if (writer->writeShareCtrl(st.seq, false, rec.flags)) {
        st.state = State::Idle;
        rec.holders.insert(conn);
      }
      break;
    case State::Idle:
      vlog.error("File list not yet requested");
      break;
    case State::Listing: {
      const size_t left = rec.entries.size() - std::min(st.sent, rec.entries.size());
      vlog.debug("Upload %lu share entries (%smore pending)", static_cast<unsigned long>(left),
                 shareEnded_ ? "no " : "");
      if (left > 0) {
        PartialShareEnum entries(rec.entries, st.sent, st.folder.c_str(), st.depth);
        writer->writeShareData(st.seq, entries);
        // Entries outside the request that it passed count as handled too.
        st.sent = entries.position();
      }
      if (shareEnded_ && st.sent >= rec.entries.size() && writer->writeShareDataEOF(st.seq))
        st.state = State::Idle;
      break;
    }
  }
}

bool UploadManager::shareRequested(rfb::Connection* conn, uint32_t seq, const char* folder,
                                   uint32_t depth) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (seq != seq_) {
    vlog.info("Request for share %i refused", static_cast<int>(seq));
    return false;
  }
  auto it = states_.find(conn);
  if (it == states_.end()) {
    vlog.error("Request from unknown connection");
    return false;
  }
  if (it->second.state != State::Idle) {
    vlog.error("Share request in unexpected state %i", static_cast<int>(it->second.state));
    return false;
  }
  it->second.state = State::Listing;
  it->second.folder = folder;
  it->second.depth = depth;
  it->second.sent = 0;
  return true;
}

bool UploadManager::fileRequested(rfb::Connection* conn, const char* name, StreamId id,
                                  uint64_t window, uint64_t start, uint64_t end, uint8_t flags) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto upload = std::make_unique<Upload>();
  upload->name = name;
  upload->id = id;
  upload->activity.begin();
  FileProxy* found = nullptr;
  auto rec = history_.find(id.seq);
  if (rec != history_.end()) {
    for (const std::unique_ptr<FileProxy>& e : rec->second.entries)
      if (std::strcmp(e->name.c_str(), name) == 0) {
        found = e.get();
        break;
      }
  }
  if (!found) {
    char text[1100];
    std::snprintf(text, sizeof text, "File not shared: %s", name);
    upload->errorText = text;
  } else {
    vlog.debug("Request received for file %s", name);
    try {
      upload->input = found->open(start, conn, this);
      upload->position = start;
      upload->start = start;
      upload->end = end;
      upload->limit = std::min(window, end);
      upload->compress = (flags & 1) ? -1 : 0;
      uploads_[conn].push_back(std::move(upload));
      return true;
    } catch (const plat::SystemException& e) {
      vlog.error("%s", e.msg());
      upload->errorText = e.msg();
      plat::String buf;
      upload->errorCode = errorCodeName(e.err(), buf);
    } catch (const plat::Exception& e) {
      vlog.error("%s", e.msg());
      upload->errorText = e.msg();
    }
  }
  upload->input.reset();
  upload->position = upload->limit = upload->start = upload->end = 0;
  uploads_[conn].push_back(std::move(upload));
  return false;
}

void UploadManager::updateByteLimit(rfb::Connection* conn, StreamId id, uint64_t limit) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto list = uploads_.find(conn);
  if (list != uploads_.end()) {
    for (std::unique_ptr<Upload>& u : list->second) {
      if (!(u->id == id)) continue;
      if (u->position > limit) vlog.error("upTo decreased but already sent too much");
      u->limit = std::min(u->end, limit);
      return;
    }
  }
  vlog.debug("Renewal request for non-existent upload");
}

bool UploadManager::uploadsPending(rfb::Connection* conn) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto list = uploads_.find(conn);
  if (list == uploads_.end()) return false;
  bool pending = false;
  for (std::unique_ptr<Upload>& u : list->second) {
    if (!u->input) {
      pending = true;
      continue;
    }
    if (!u->paused && u->position == u->limit && u->limit != u->end) {
      vlog.verbose("upload paused");
      u->paused = true;
    } else if (u->paused && u->limit > u->position) {
      vlog.verbose("upload resuming (%i)", static_cast<int>(u->limit - u->position));
      u->paused = false;
    }
    if (u->position == u->end || u->position < u->limit) pending = true;
  }
  return pending;
}

bool UploadManager::writeUploads(rfb::Connection* conn) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto list = uploads_.find(conn);
  if (list == uploads_.end()) return false;
  for (auto it = list->second.begin(); it != list->second.end(); ++it) {
    Upload& u = **it;
    if (u.input && u.limit <= u.position && u.position != u.end) continue;
    if (writeUpload(conn, it)) return true;
  }
  return false;
}

bool UploadManager::writeUpload(rfb::Connection* conn, UploadList::iterator it) {
  Upload& u = **it;
  MsgWriter* writer = ext_->getWriter(conn);
  bool wrote = false;
  const uint64_t n = std::min<uint64_t>(u.limit - u.position, 65535);
  if (n > 0 && u.input) {
    try {
      if (u.compress < 0) {
        int ready = u.input->nUnread();
        if (ready == 0 && u.input->check(false, 1)) ready = u.input->nUnread();
        const int sample = static_cast<int>(std::min<uint64_t>({uint64_t(ready), n, 1024}));
        u.compress = sample > 0 && isCompressible(u.input->getPtr(), sample) ? 1 : 0;
      }
      const int sent = writer->writeFileData(u.id, *u.input, n, u.compress == 1);
      u.position += static_cast<uint64_t>(sent);
      if (sent > 0) {
        for (Listener* l : listeners()) l->uploadProgress(conn, u.id.seq, u.name.c_str(), sent);
        wrote = true;
      }
    } catch (const rdr::EndOfStream&) {
      u.limit = u.end = u.position;
      for (Listener* l : listeners()) l->uploadTruncated(conn, u.id.seq, u.name.c_str(), u.end);
    } catch (const plat::SystemException& e) {
      vlog.error("file read/network write failed: %s", e.msg());
      u.errorText = e.msg();
      plat::String buf;
      u.errorCode = errorCodeName(e.err(), buf);
    } catch (const plat::Exception& e) {
      vlog.error("file read/network write failed: %s", e.msg());
      u.errorText = e.msg();
      u.errorCode = "Unspecified";
    }
  }
  const bool failed = !u.errorText.empty();
  if (failed) {
    bool written;
    try {
      written = writer->writeFileError(u.id, u.errorText.c_str()) != 0;
    } catch (const plat::Exception& e) {
      vlog.error("writeFileError failed: %s", e.msg());
      written = true;
    }
    if (!written) return false;
    for (Listener* l : listeners())
      l->uploadFailed(u.id.seq, u.errorText.c_str(), u.errorCode.c_str());
    // Sent once: a pass that finds no room for the end of file that
    // follows tries only that again.
    u.errorText.clear();
  }
  if (!u.input || u.position == u.end) {
    bool done;
    try {
      done = writer->writeFileEOF(u.id) != 0;
    } catch (const plat::Exception& e) {
      vlog.error("writeFileEOF failed: %s", e.msg());
      done = true;
    }
    if (!done) return failed;
    finishUpload(conn, it, false, nullptr);
    return true;
  }
  if (failed) {
    finishUpload(conn, it, false, nullptr);
    return true;
  }
  if (wrote) {
    // Files take turns.
    auto& list = uploads_[conn];
    list.splice(list.end(), list, it);
    return true;
  }
  return false;
}

void UploadManager::finishUpload(rfb::Connection* conn, UploadList::iterator it, bool cancel,
                                 const char* text) {
  Upload& u = **it;
  if (cancel) {
    u.input.reset();
    if (text) {
      u.errorText = text;
      u.errorCode = "CancelledJob";
    }
    return;
  }
  auto list = uploads_.find(conn);
  list->second.erase(it);
  if (list->second.empty()) uploads_.erase(list);
}

bool UploadManager::abortUpload(rfb::Connection* conn, StreamId id, bool cancel, const char* text) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto list = uploads_.find(conn);
  if (list == uploads_.end()) return false;
  for (auto it = list->second.begin(); it != list->second.end(); ++it) {
    if (!((*it)->id == id)) continue;
    vlog.info("%s upload", cancel ? "Cancelling" : "Aborting");
    finishUpload(conn, it, cancel, text);
    return true;
  }
  return false;
}

bool UploadManager::abortUploadsOf(rfb::Connection* conn, uint32_t seq) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto list = uploads_.find(conn);
  if (list == uploads_.end()) return false;
  for (auto it = list->second.begin(); it != list->second.end(); ++it) {
    if ((*it)->id.seq != seq) continue;
    vlog.info("Abort upload");
    finishUpload(conn, it, false, nullptr);
    return true;
  }
  return false;
}

void UploadManager::cancelUploads(rfb::Connection* conn) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  uploads_.erase(conn);
}

bool UploadManager::hasUploads() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return !uploads_.empty();
}

void UploadManager::withdrawFromConnection(rfb::Connection* conn, uint32_t seq) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto rec = history_.find(seq);
    if (rec == history_.end()) {
      vlog.debug("Ignoring unknown history sequence number %u", seq);
    } else {
      rec->second.holders.erase(conn);
      if (rec->second.holders.empty()) history_.erase(rec);
    }
    states_.erase(conn);
    withdrawals_[conn].insert(seq);
  }
  writeWithdrawals(conn);
}

bool UploadManager::withdrawalsPending(rfb::Connection* conn) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = withdrawals_.find(conn);
  return it != withdrawals_.end() && !it->second.empty();
}

void UploadManager::writeWithdrawals(rfb::Connection* conn) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = withdrawals_.find(conn);
  if (it == withdrawals_.end()) {
    vlog.error("Share withdrawal not pending");
    return;
  }
  if (!ext_->hasConnection(conn)) return;
  MsgWriter* writer = ext_->getWriter(conn);
  while (!it->second.empty()) {
    const uint32_t seq = *it->second.begin();
    if (!writer->writeShareCtrl(seq, true, 0)) break;
    it->second.erase(it->second.begin());
  }
  if (it->second.empty()) withdrawals_.erase(it);
}

bool UploadManager::releaseHistory(rfb::Connection* conn, uint32_t seq) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto rec = history_.find(seq);
  if (rec == history_.end()) {
    vlog.debug("Ignoring unknown history sequence number %u", seq);
    return false;
  }
  rec->second.holders.erase(conn);
  if (!rec->second.holders.empty()) return false;
  history_.erase(rec);
  return true;
}

void UploadManager::connectionRemoved(rfb::Connection* conn) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<uint32_t> held;
  for (auto& [seq, rec] : history_)
    if (rec.holders.count(conn)) held.push_back(seq);
  for (uint32_t seq : held) releaseHistory(conn, seq);
  states_.erase(conn);
  withdrawals_.erase(conn);
}

}  // namespace ft
