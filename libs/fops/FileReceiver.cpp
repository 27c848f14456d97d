#include "fops/FileReceiver.h"

#include <algorithm>
#include <chrono>

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/OutStream.h"

namespace fops {

namespace {

plat::LogSrc vlog("FileReceiver");

long long ll(uint64_t v) { return static_cast<long long>(v); }

long long percent(uint64_t part, uint64_t whole) {
  return whole ? ll(static_cast<uint64_t>(static_cast<unsigned __int128>(part) * 100 / whole)) : 0;
}

// The file ends here whatever the carrier does with the notice.
void tellPeer(DataSender& remote, TransferId id, const plat::Exception& error) {
  try {
    remote.cancelByReceiver(id, error);
  } catch (const plat::Exception& e) {
    vlog.info("Cancel id=%s not sent: %s", IdText(id).c_str(), ResultText(e, "").c_str());
  }
}

}  // namespace

int64_t FileReceiver::steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

FileReceiver::FileReceiver(DataSender& remote, FileCallback* callback, Clock clock)
    : remote_(remote), callback_(callback), clock_(clock) {}

FileReceiver::~FileReceiver() = default;

FileReceiver::File* FileReceiver::find(TransferId id) const {
  for (const File& f : files_)
    if (f.id == id) return const_cast<File*>(&f);
  return nullptr;
}

void FileReceiver::remove(TransferId id) {
  auto it = std::find_if(files_.begin(), files_.end(), [id](const File& f) { return f.id == id; });
  // Out of the list first: a writer's destructor may call back.
  std::unique_ptr<FileWriter> writer = std::move(it->writer);
  files_.erase(it);
}

void FileReceiver::addFile(TransferId id, std::unique_ptr<FileWriter> writer) {
  uint64_t size = writer->entry().size;
  vlog.info("New id=%s %s %lld bytes", IdText(id).c_str(), writer->name(), ll(size));
  PLAT_ASSERT_THROW(!find(id));
  files_.push_back(File{id, std::move(writer), size, 0, 0, 0, 0, 0});
  try {
    if (size > 0) {
      requestWindow(files_.back());
      return;
    }
    finish(files_.back());
  } catch (...) {
    remove(id);
    throw;
  }
  remove(id);
  if (callback_) callback_->finished(id, FileCallback::kComplete, plat::Exception());
}

void FileReceiver::cancel(TransferId id, bool onlyIfKnown, const plat::Exception& error) {
  File* f = find(id);
  if (!f && onlyIfKnown) return;
  vlog.info("Cancel by receiver id=%s %s: %s", IdText(id).c_str(),
            f ? f->writer->name() : "(unknown)", ResultText(error, "cancelled").c_str());
  if (f) remove(id);
  remote_.cancelByReceiver(id, error);
}

void FileReceiver::requestWindow(File& file) {
  uint64_t end = std::min(file.received + window_.window(), file.size);
  remote_.dataReq(file.id, end);
  file.threshold = end < file.size ? file.received + ReceiveWindow::kStep : file.size;
  if (file.timedAt == 0) {
    file.timedAt = clock_();
    file.timedFrom = file.requested;
  }
  file.requested = end;
  vlog.verbose("DataReq id=%s %lld (%lld%%)", IdText(file.id).c_str(), ll(end),
               percent(end, file.size));
}

void FileReceiver::finish(File& file) {
  file.writer->commit();
  remote_.complete(file.id);
  vlog.info("Complete id=%s %s", IdText(file.id).c_str(), file.writer->name());
}

bool FileReceiver::accept(File& file, uint64_t position, uint32_t length, const uint8_t* bytes) {
  if (position != file.received || length > file.size - file.received)
    throw plat::ProtocolError("Fops write bad position/size");
  file.writer->stream().writeBytes(bytes, static_cast<int32_t>(length));
  file.received += length;
  int64_t now = clock_();
  window_.arrived(length, now);
  if (file.timedAt != 0 && file.received > file.timedFrom) {
    window_.roundTrip(now - file.timedAt);
    file.timedAt = 0;
  }
  if (file.received == file.size) {
    finish(file);
    return true;
  }
  if (file.received >= file.threshold) requestWindow(file);
  return false;
}

void FileReceiver::dataChunk(TransferId id, uint64_t position, uint32_t length,
                             const uint8_t* bytes) {
  File* f = find(id);
  if (!f) return;
  try {
    bool done = accept(*f, position, length, bytes);
    uint64_t received = f->received;
    if (done) remove(id);
    if (callback_) callback_->progress(id, received, length);
    if (done) {
      if (callback_) callback_->finished(id, FileCallback::kComplete, plat::Exception());
    }
  } catch (const plat::Exception& e) {
    f = find(id);
    vlog.info("Error id=%s %s: %s", IdText(id).c_str(), f ? f->writer->name() : "(unknown)",
              ResultText(e, "").c_str());
    if (f) remove(id);
    tellPeer(remote_, id, e);
    if (callback_) callback_->finished(id, FileCallback::kFailed, e);
  }
}

void FileReceiver::cancelBySender(TransferId id, const plat::Exception& error) {
  File* f = find(id);
  vlog.info("Cancel by sender id=%s %s: %s", IdText(id).c_str(),
            f ? f->writer->name() : "(unknown)", ResultText(error, "").c_str());
  if (!f) return;
  remove(id);
  if (callback_) callback_->finished(id, FileCallback::kFailed, error);
}

}  // namespace fops
