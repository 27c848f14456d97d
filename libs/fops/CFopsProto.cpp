/*
 * Runs the client side of a file-operations protocol made of named messages. Each request method
 * writes its message and, where a reply has to be matched, records what was asked; selectReader
 * later picks the reader for an incoming message by name, and that reader parses it, finds the
 * record and reports to the callback. Replies without an id are matched in the order the requests
 * were sent, the others through maps keyed by transfer id. setSession opens the exchange, the
 * server's ServerInit completes it with fopsReady, and v3() decides which extra fields are written
 * and read.
 */
#include "fops/CFopsProto.h"

#include <cstring>
#include <utility>

#include "fops/Path.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace fops {

namespace {

plat::LogSrc vlog("CFopsProto");

// The v3 request field that names the peer.
constexpr const char* kPeer = "peer";

// Request paths and entry names can be null, and a null pointer must not reach a %s in the log
// calls.
const char* orNull(const char* text) { return text ? text : "<null>"; }

// A downloaded entry is named as the last element of the requested path.
bool nameMatches(const plat::String& requested, const plat::String& name) {
  // A null request matches a null name and nothing else. Otherwise "Docs/a.txt" matches "a.txt",
  // and a path without a slash is compared whole.
  if (requested.isNull()) return name.isNull();
  if (name.isNull()) return false;
  const char* slash = std::strrchr(requested.get(), '/');
  return std::strcmp(name.get(), slash ? slash + 1 : requested.get()) == 0;
}

// Whether path lies in (or is) the folder dest: a prefix that ends on an
// element boundary, so "Docs2" is not within "Docs".
bool isWithin(const char* path, const char* dest) {
  // An empty dest accepts every path. For "Docs", n is 4: "Docs/a" has '/' at index 4 and passes,
  // "Docs2" has '2' there and fails. The strncmp comes first because its match proves that path
  // has at least n characters, so path[n] can be read.
  size_t n = std::strlen(dest);
  if (n == 0) return true;
  return std::strncmp(path, dest, n) == 0 && (path[n] == '/' || path[n] == 0);
}

}  // namespace

CFopsProto::Callback::~Callback() = default;

CFopsProto::CFopsProto(Writer* writer, Callback* callback)
    : FopsProto(writer, callback), callback_(callback) {}

CFopsProto::~CFopsProto() = default;

bool CFopsProto::setSession(bool start) {
  // Asking for the state already in force sends nothing and returns false. After closedByServer
  // has cleared the flag, setSession(false) therefore sends no ClientClose.
  if (start == sessionStarted_) return false;
  vlog.info("%s session", start ? "Start" : "Stop");
  sessionStarted_ = start;
  if (start) {
    OutMsg m(*this, "ClientInit");
    m.out().writeU8(kClientVersion);
    m.send();
  } else {
    OutMsg m(*this, "ClientClose");
    m.send();
  }
  return true;
}

void CFopsProto::getRoot() {
  vlog.debug("Get remote root");
  OutMsg m(*this, "GetRoot");
  m.send();
  // The reply carries no id or path, so a count is enough to tell an expected one from a stray
  // one. It rises after the send, so a send that throws leaves nothing pending.
  pendingRoots_++;
}

void CFopsProto::dirScan(const char* path, bool firstFlag, bool secondFlag) {
  vlog.debug("Scan remote dir %s", orNull(path));
  OutMsg m(*this, "DirScan");
  writePath(m.out(), path);
  m.out().writeU8(firstFlag ? 1 : 0);
  m.out().writeU8(secondFlag ? 1 : 0);
  m.send();
  pendingScans_++;
}

void CFopsProto::createFolder(const char* parent, const char* name) {
  // The result message brings back just an error record, so the joined path is kept here for the
  // callback to name the folder.
  plat::String path = composePath(parent, name);
  vlog.info("Create remote dir %s", path.c_str());
  OutMsg m(*this, "CreateFolder");
  writePath(m.out(), parent);
  writePath(m.out(), name);
  m.send();
  pendingCreates_.push_back(std::move(path));
}

void CFopsProto::deleteFileOrFolder(const char* path) {
  vlog.info("Delete remote path: %s", orNull(path));
  OutMsg m(*this, "DeleteFileOrFolder");
  writePath(m.out(), path);
  m.send();
  // Results of deletes are paired with this queue from the front, so paths must be added in the
  // order their requests are sent.
  pendingDeletes_.emplace_back(path);
}

void CFopsProto::renameFileOrFolder(const char* oldPath, const char* newPath) {
  vlog.info("Rename remote path from %s to %s", orNull(oldPath), orNull(newPath));
  OutMsg m(*this, "RenameFileOrFolder");
  writePath(m.out(), oldPath);
  writePath(m.out(), newPath);
  m.send();
  pendingRenames_.emplace_back(plat::String(oldPath), plat::String(newPath));
}

void CFopsProto::uploadFile(TransferId id, const DirEntry& entry, const char* destination) {
  vlog.info("Upload file id=%s %s to %s", IdText(id).c_str(), orNull(entry.name.get()),
            orNull(destination));
  OutMsg m(*this, "UploadFile");
  writeId(m.out(), id);
  entry.write(m.out());
  // Version 3 repeats the name after the entry. No pending record is made, as kReaders has no
  // result message for a file upload.
  if (v3()) writePath(m.out(), entry.name.get());
  writePath(m.out(), destination);
  m.send();
}

void CFopsProto::uploadFolder(TransferId id, const DirEntry& entry, const char* destination) {
  vlog.info("Upload dir id=%s %s to %s", IdText(id).c_str(), orNull(entry.name.get()),
            orNull(destination));
  OutMsg m(*this, "UploadFolder");
  writeId(m.out(), id);
  if (v3()) writePath(m.out(), kPeer);
  entry.write(m.out());
  writePath(m.out(), destination);
  m.send();
  // Kept so that readUploadFolderResult can check that the path the server reports lies within
  // this folder. Using an id again while it is pending replaces its destination.
  pendingFolderUploads_[id] = plat::String(destination);
}

void CFopsProto::downloadFile(TransferId id, const char* path) {
  vlog.info("Download file id=%s %s", IdText(id).c_str(), orNull(path));
  sendPathRequest("DownloadFile", id, path, pendingFileDownloads_);
}

void CFopsProto::downloadFolder(TransferId id, const char* path) {
  vlog.info("Download dir id=%s %s", IdText(id).c_str(), orNull(path));
  sendPathRequest("DownloadFolder", id, path, pendingFolderDownloads_);
}

void CFopsProto::reqEntries(TransferId id, const char* path) {
  vlog.debug("Download dir entries id=%s %s", IdText(id).c_str(), orNull(path));
  sendPathRequest("ReqEntries", id, path, pendingEntryRequests_);
}

// Shared by the three requests made of an id and a path; the caller's map decides which kind of
// reply will find the record. With a map for each kind, one id can be pending in several of them
// at once.
void CFopsProto::sendPathRequest(const char* name, TransferId id, const char* path,
                                 PendingMap& pending) {
  OutMsg m(*this, name);
  writeId(m.out(), id);
  writePath(m.out(), path);
  if (v3()) writePath(m.out(), kPeer);
  m.send();
  pending[id] = plat::String(path);
}

// Installs the reader for a message and returns true, or returns false for an unknown name.
// ServerInit is tried first, then the base class's data messages, then the table.
bool CFopsProto::selectReader(const char* name) {
  using Reader = bool (CFopsProto::*)();
  // A new reply needs a row here and a reader that ends by clearing the handler.
  static const struct {
    const char* name;
    Reader reader;
  } kReaders[] = {
      {"GetRootResult", &CFopsProto::readGetRootResult},
      {"DirScanResult", &CFopsProto::readDirScanList},
      {"CreateFolderResult", &CFopsProto::readCreateFolderResult},
      {"DeleteFileOrFolderResult", &CFopsProto::readDeleteResult},
      {"RenameFileOrFolderResult", &CFopsProto::readRenameResult},
      {"UploadFolderResult", &CFopsProto::readUploadFolderResult},
      {"DownloadFileResult", &CFopsProto::readDownloadFileResult},
      {"DownloadFolderResult", &CFopsProto::readDownloadFolderResult},
      {"ReqEntriesResult", &CFopsProto::readEntriesList},
      {"FopsFailed", &CFopsProto::readFopsFailed},
      {"ClientClose", &CFopsProto::readClientClose},
  };
  if (std::strcmp(name, "ServerInit") == 0) {
    setNext(&CFopsProto::readServerInit);
    return true;
  }
  if (readDataMsg()) return true;
  for (const auto& r : kReaders) {
    if (std::strcmp(name, r.name) == 0) {
      setNext(r.reader);
      return true;
    }
  }
  return false;
}

bool CFopsProto::readServerInit() {
  rdr::InStream& is = in();
  // Everything is read into locals and checked before a member changes, so a short read, version 5
  // or a refused path leaves the earlier session values whole. The callback comes last and finds
  // all of them set.
  uint8_t version = is.readU8();
  if (version != 3 && version != 4)
    throw PLAT_PROTOCOL_ERROR("Invalid fops server version %d", version);
  uint8_t separator = is.readU8();
  bool whole = is.readU8() != 0;
  plat::String host = readPath(is);
  plat::String home = readPath(is);
  plat::String desktop = readPath(is);
  checkPath(home.get(), kPathAllowEmpty);
  checkPath(desktop.get(), kPathAllowEmpty);
  setNextHandler(nullptr);
  vlog.info("Server fops version %d", version);
  serverVersion_ = version;
  separator_ = separator;
  wholeFileSystem_ = whole;
  hostName_ = std::move(host);
  homeFolder_ = std::move(home);
  desktopFolder_ = std::move(desktop);
  callback_->fopsReady();
  return true;
}

bool CFopsProto::readGetRootResult() {
  if (pendingRoots_ == 0) throw plat::ProtocolError("Bad getRootResult");
  DirEntry root;
  root.read(in(), false);
  setNextHandler(nullptr);
  // Lowered after the entry has been read, so a read that throws leaves the request pending.
  pendingRoots_--;
  callback_->dirActionsCallback().getRootResult(root);
  return true;
}

bool CFopsProto::readDirScanList() {
  // The count is checked while no list is in progress; a list already begun carries on from
  // listProgress_ without the check.
  if (listProgress_.idle() && pendingScans_ == 0) throw plat::ProtocolError("Bad dirScanResult");
  DirEntry::readList(entries_, in(), listProgress_);
  // The error record after the list has a handler of its own, so reading it again does not read
  // the entries again.
  setNext(&CFopsProto::readDirScanTail);
  return true;
}

bool CFopsProto::readDirScanTail() {
  ErrorRecord error = readError(in());
  setNextHandler(nullptr);
  pendingScans_--;
  std::vector<DirEntry> entries = std::move(entries_);
  // A moved-from vector is valid but its contents are unspecified. entries_ also serves
  // readEntriesList, so it is emptied for whichever list comes next.
  entries_.clear();
  callback_->dirActionsCallback().dirScanResult(entries, error);
  return true;
}

bool CFopsProto::readCreateFolderResult() {
  ErrorRecord error = readError(in());
  // Calling front() on an empty queue is undefined, so a result that answers no request has to be
  // refused first.
  if (pendingCreates_.empty()) throw plat::ProtocolError("Bad createDirResult");
  setNextHandler(nullptr);
  plat::String path = std::move(pendingCreates_.front());
  pendingCreates_.pop_front();
  callback_->dirActionsCallback().createFolderResult(path.get(), error);
  return true;
}

bool CFopsProto::readDeleteResult() {
  ErrorRecord error = readError(in());
  if (pendingDeletes_.empty()) throw plat::ProtocolError("Bad deletePathResult");
  setNextHandler(nullptr);
  // The path is moved out before pop_front destroys its element, and the queue is settled before
  // the callback runs, so a callback that sends another delete adds to a consistent queue.
  plat::String path = std::move(pendingDeletes_.front());
  pendingDeletes_.pop_front();
  callback_->dirActionsCallback().deleteFileOrFolderResult(path.get(), error);
  return true;
}

bool CFopsProto::readRenameResult() {
  ErrorRecord error = readError(in());
  if (pendingRenames_.empty()) throw plat::ProtocolError("Bad renamePathResult");
  setNextHandler(nullptr);
  std::pair<plat::String, plat::String> paths = std::move(pendingRenames_.front());
  pendingRenames_.pop_front();
  callback_->dirActionsCallback().renameFileOrFolderResult(paths.first.get(), paths.second.get(),
                                                           error);
  return true;
}

bool CFopsProto::readUploadFolderResult() {
  rdr::InStream& is = in();
  TransferId id = readId(is);
  auto pending = pendingFolderUploads_.find(id);
  if (pending == pendingFolderUploads_.end())
    throw PLAT_PROTOCOL_ERROR("Bad dir upload id=%s", IdText(id).c_str());
  // Version 3 puts a path and an entry before the result path. Their values are not used, but they
  // must be read for the following fields to line up.
  if (v3()) {
    readPath(is);
    DirEntry ignored;
    ignored.read(is, true);
  }
  plat::String path = readPath(is);
  checkPath(path.get(), kPathAllowEmpty);
  ErrorRecord error = readError(is);
  setNextHandler(nullptr);
  // Taken before erase, which invalidates the iterator.
  plat::String destination = std::move(pending->second);
  pendingFolderUploads_.erase(pending);
  vlog.info("Upload dir result id=%s %s: %s", IdText(id).c_str(), path.c_str(),
            ResultText(error).c_str());
  // Checked for successful uploads alone. With destination "Docs", a reported "Docs/New" goes on
  // to the callback, while "Docs2/New" ends in a protocol error, by then with the pending record
  // gone.
  if (!isError(error) && !isWithin(path.c_str(), destination.c_str()))
    throw PLAT_PROTOCOL_ERROR("Bad upload path %s should be within %s", path.c_str(),
                              destination.c_str());
  callback_->uploadFolderResult(id, path.get(), error);
  return true;
}

bool CFopsProto::readDownloadFileResult() {
  readDownloadResult(false);
  return true;
}

bool CFopsProto::readDownloadFolderResult() {
  readDownloadResult(true);
  return true;
}

// Handles both download results, whose layouts differ. After the id, a version 3 folder result has
// size, entry and path, and a file result has two paths and then the entry; otherwise the entry
// follows at once. The error record closes each of them.
void CFopsProto::readDownloadResult(bool folder) {
  rdr::InStream& is = in();
  PendingMap& map = folder ? pendingFolderDownloads_ : pendingFileDownloads_;
  TransferId id = readId(is);
  auto pending = map.find(id);
  if (pending == map.end())
    throw PLAT_PROTOCOL_ERROR(folder ? "Bad dir download id=%s" : "Bad file download id=%s",
                              IdText(id).c_str());
  DirEntry entry;
  if (folder) {
    uint64_t size = v3() ? is.readU64() : 0;
    entry.read(is, true);
    if (v3()) {
      // The size comes ahead of the entry on the wire and is stored after entry.read, so that it
      // is the value the callback sees.
      entry.size = size;
      readPath(is);
    }
  } else {
    if (v3()) {
      readPath(is);
      readPath(is);
    }
    entry.read(is, true);
  }
  ErrorRecord error = readError(is);
  setNextHandler(nullptr);
  plat::String requested = std::move(pending->second);
  map.erase(pending);
  vlog.info(folder ? "Download dir result id=%s %s: %s" : "Download file result id=%s %s: %s",
            IdText(id).c_str(), orNull(entry.name.get()), ResultText(error).c_str());
  // A failed download may come without a usable name, so the name is compared on success alone.
  if (!isError(error) && !nameMatches(requested, entry.name))
    throw PLAT_PROTOCOL_ERROR("Bad download name %s", orNull(entry.name.get()));
  if (folder)
    callback_->downloadFolderResult(id, entry, error);
  else
    callback_->downloadFileResult(id, entry, error);
}

bool CFopsProto::readEntriesList() {
  // The transfer id follows the list, so the entries are collected before it is known which
  // request they answer; readEntriesTail does the matching.
  DirEntry::readList(entries_, in(), listProgress_);
  setNext(&CFopsProto::readEntriesTail);
  return true;
}

bool CFopsProto::readEntriesTail() {
  rdr::InStream& is = in();
  TransferId id = readId(is);
  auto pending = pendingEntryRequests_.find(id);
  if (pending == pendingEntryRequests_.end())
    throw PLAT_PROTOCOL_ERROR("Bad dir download entries id=%s", IdText(id).c_str());
  if (v3()) {
    readPath(is);
    readPath(is);
  }
  ErrorRecord error = readError(is);
  setNextHandler(nullptr);
  plat::String requested = std::move(pending->second);
  pendingEntryRequests_.erase(pending);
  std::vector<DirEntry> entries = std::move(entries_);
  entries_.clear();
  vlog.debug("Request entries result id=%s %s %zd entries: %s", IdText(id).c_str(),
             requested.c_str(), entries.size(), ResultText(error).c_str());
  // The entries are handed over by move, so their count is logged beforehand.
  callback_->reqEntriesResult(id, std::move(entries), error);
  return true;
}

bool CFopsProto::readFopsFailed() {
  closedByServer(true);
  return true;
}

bool CFopsProto::readClientClose() {
  // The server ends a session with the same message name that setSession(false) sends; the flag
  // tells the callback this apart from FopsFailed.
  closedByServer(false);
  return true;
}

void CFopsProto::closedByServer(bool failed) {
  setNextHandler(nullptr);
  vlog.info("Server close");
  // Cleared before the callback, so that setSession(true) called from within it starts a new
  // session instead of returning false.
  sessionStarted_ = false;
  callback_->fopsClosed(failed);
}

}  // namespace fops
