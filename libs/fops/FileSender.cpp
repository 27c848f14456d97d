#include "fops/FileSender.h"

#include <algorithm>

#include "plat/Assert.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"

namespace fops {

namespace {

plat::LogSrc vlog("FileSender");

long long ll(uint64_t v) { return static_cast<long long>(v); }

// The file ends here whatever the carrier does with the notice.
void tellPeer(DataReceiver& remote, TransferId id, const plat::Exception& error) {
  try {
    remote.cancelBySender(id, error);
  } catch (const plat::Exception& e) {
    vlog.info("Cancel id=%s not sent: %s", IdText(id).c_str(), ResultText(e, "").c_str());
  }
}

}  // namespace

FileSender::FileSender(DataReceiver& remote, FileCallback* callback)
    : remote_(remote), callback_(callback) {}

FileSender::~FileSender() = default;

FileSender::File* FileSender::find(TransferId id) const {
  for (const File& f : files_)
    if (f.id == id) return const_cast<File*>(&f);
  return nullptr;
}

void FileSender::remove(TransferId id) {
  files_.erase(
      std::find_if(files_.begin(), files_.end(), [id](const File& f) { return f.id == id; }));
}

void FileSender::addFile(TransferId id, const char* name, uint64_t size,
                         std::unique_ptr<rdr::InStream> stream) {
  vlog.info("New id=%s %s %lld bytes", IdText(id).c_str(), name, ll(size));
  PLAT_ASSERT_THROW(!find(id));
  files_.push_back(File{id, plat::String(name), size, 0, 0, std::move(stream)});
}

void FileSender::cancel(TransferId id, const plat::Exception& error) {
  File* f = find(id);
  if (!f) return;
  vlog.info("Cancel by sender id=%s %s: %s", IdText(id).c_str(), f->name.c_str(),
            ResultText(error, "cancelled").c_str());
  remove(id);
  remote_.cancelBySender(id, error);
}

void FileSender::sendSome(File& file) {
  rdr::InStream& in = *file.stream;
  const uint64_t end = std::min<uint64_t>(file.requested, file.position + kTurnWindow);
  while (file.position < end) {
    uint64_t n = std::min<uint64_t>(end - file.position, kMaxChunk);
    // The chunk goes out straight from the stream's buffer.
    if (in.nUnread() == 0) {
      // What was sent need not be kept for a rewind.
      in.setCheckpoint();
      in.check(true, 1);
    }
    uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>(n, static_cast<uint64_t>(in.nUnread())));
    const uint8_t* bytes = in.consume(static_cast<int32_t>(count));
    remote_.dataChunk(file.id, file.position, count, bytes);
    file.position += count;
  }
}

bool FileSender::sendTurn(TransferId id) {
  File* f = find(id);
  if (!f || f->position >= f->requested) return false;
  uint64_t old = f->position;
  try {
    sendSome(*f);
    if (callback_) callback_->progress(id, f->position, f->position - old);
  } catch (const plat::Exception& e) {
    fail(id, e);
  }
  return true;
}

void FileSender::fail(TransferId id, const plat::Exception& e) {
  // The callback may have dropped the file meanwhile.
  File* f = find(id);
  vlog.info("Error id=%s %s: %s", IdText(id).c_str(), f ? f->name.c_str() : "(unknown)",
            ResultText(e, "").c_str());
  if (f) remove(id);
  tellPeer(remote_, id, e);
  if (callback_) callback_->finished(id, FileCallback::kFailed, e);
}

void FileSender::dataReq(TransferId id, uint64_t position) {
  File* f = find(id);
  if (!f) return;
  // A request below one already taken is refused like a repeated one.
  if (!(f->requested < position && position <= f->size))
    return fail(id, plat::ProtocolError("Fops request bad position"));
  vlog.verbose("DataReq id=%s %lld (%lld%%)", IdText(id).c_str(), ll(position),
               ll(static_cast<uint64_t>(static_cast<unsigned __int128>(position) * 100 / f->size)));
  f->requested = position;
  sendTurn(id);
}

bool FileSender::writeReady() {
  bool sent = false;
  // Ids first: a turn may remove its file, or the callback others.
  std::vector<TransferId> ids;
  for (const File& f : files_)
    if (f.position < f.requested) ids.push_back(f.id);
  for (TransferId id : ids) sent |= sendTurn(id);
  return sent;
}

bool FileSender::pending() const {
  for (const File& f : files_)
    if (f.position < f.requested) return true;
  return false;
}

void FileSender::cancelByReceiver(TransferId id, const plat::Exception& error) {
  File* f = find(id);
  vlog.info("Cancel by receiver id=%s %s: %s", IdText(id).c_str(),
            f ? f->name.c_str() : "(unknown)", ResultText(error, "").c_str());
  if (!f) return;
  remove(id);
  if (callback_) callback_->finished(id, FileCallback::kFailed, error);
}

void FileSender::complete(TransferId id) {
  File* f = find(id);
  vlog.info("Complete id=%s %s", IdText(id).c_str(), f ? f->name.c_str() : "(unknown)");
  if (!f) return;
  remove(id);
  if (callback_) callback_->finished(id, FileCallback::kComplete, plat::Exception());
}

}  // namespace fops
