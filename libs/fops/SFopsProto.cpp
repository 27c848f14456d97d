/*
 * Serves the viewer's file-operation requests: a message name selects a reader, which takes the
 * fields off the input stream, checks the paths and names, and then either passes the work to
 * callback_ or answers with the error. Results go out through the Result methods, which the
 * readers' error paths use as well; only a refused file upload is answered by a cancel instead.
 * The steps share two pieces of state. The next handler is cleared only after a request's last
 * field was read, and version_ decides which fields are read and written.
 */
#include "fops/SFopsProto.h"

#include <cstring>
#include <utility>

#include "fops/Path.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace fops {

namespace {

plat::LogSrc vlog("SFopsProto");

// Entry names and result paths are pointers that may be null, while %s needs a real string.
const char* orNull(const char* text) { return text ? text : "<null>"; }

}  // namespace

SFopsProto::Callback::~Callback() = default;

// The base gets the callback for the data layer; the copy kept here has the derived type, which
// the request readers need. It is not deleted here, so it has to stay alive as long as messages
// are processed.
SFopsProto::SFopsProto(Writer* writer, Callback* callback)
    : FopsProto(writer, callback), callback_(callback) {}

SFopsProto::~SFopsProto() = default;

bool SFopsProto::selectReader(const char* name) {
  using Reader = bool (SFopsProto::*)();
  // A new request needs a row here and a reader that clears the handler after its last field.
  // Names are compared exactly, including case.
  static const struct {
    const char* name;
    Reader reader;
  } kReaders[] = {
      {"ClientClose", &SFopsProto::readClientClose},
      {"GetRoot", &SFopsProto::readGetRoot},
      {"DirScan", &SFopsProto::readDirScan},
      {"UploadFile", &SFopsProto::readUploadFile},
      {"UploadFolder", &SFopsProto::readUploadFolder},
      {"DownloadFile", &SFopsProto::readDownloadFile},
      {"DownloadFolder", &SFopsProto::readDownloadFolder},
      {"ReqEntries", &SFopsProto::readReqEntries},
      {"CreateFolder", &SFopsProto::readCreateFolder},
      {"DeleteFileOrFolder", &SFopsProto::readDelete},
      {"RenameFileOrFolder", &SFopsProto::readRename},
  };
  if (std::strcmp(name, "ClientInit") == 0) {
    setNext(&SFopsProto::readClientInit);
    return true;
  }
  // The data layer's messages are tried before the table, so a name known to both would go to the
  // data layer.
  if (readDataMsg()) return true;
  for (const auto& r : kReaders) {
    if (std::strcmp(name, r.name) == 0) {
      setNext(r.reader);
      return true;
    }
  }
  return false;
}

// Does not refuse a NUL itself but marks it, so that a reader can take the remaining fields before
// it answers with an error.
SFopsProto::Text SFopsProto::readText() {
  rdr::InStream& is = in();
  // Compared unsigned: a length of 0xffffffff would become -1 in the cast to int32_t below and
  // pass a signed comparison. 10240 is still taken, 10241 throws.
  uint32_t length = is.readU32();
  // Checked before anything is allocated for it.
  if (length > static_cast<uint32_t>(kMaxPathLength)) throw rdr::StringTooLongException();
  plat::DString bytes;
  is.readDString(static_cast<int32_t>(length), bytes, false);
  Text t;
  // Searched over the received length, which later checks on c_str() cannot see: the three bytes
  // "a", NUL, "b" would look like plain "a" to them.
  t.nul = std::memchr(bytes.c_str(), 0, length) != nullptr;
  t.text = bytes.take();
  return t;
}

void SFopsProto::checkText(const Text& t, unsigned flags) {
  // A NUL would end the path early: what is checked would not be what
  // the peer named.
  if (t.nul) throw BadPath("Invalid path: contains NUL");
  checkPath(t.text.c_str(), flags);
}

// ---- session ----

bool SFopsProto::readClientInit() {
  int client = in().readU8();
  setNextHandler(nullptr);
  if (client <= 2) throw PLAT_PROTOCOL_ERROR("Invalid fops client version: %d", client);
  // The lower of both ends' versions: a client sending 3 gets 3, one sending 4 or 9 gets 4. It
  // must be set before writeServerInit, which sends it, and before later requests, whose fields
  // depend on it.
  version_ = static_cast<uint8_t>(client < kMaxVersion ? client : kMaxVersion);
  vlog.info("Session started, fops version %d client version %d", version_, client);
  callback_->sessionActive(true);
  writeServerInit();
  return true;
}

void SFopsProto::writeServerInit() {
  // Gathered before the reply starts, so that a failure leaves no half
  // message: what could not be found goes as empty.
  plat::String texts[3];
  // The calls below fill these one by one, so a failure keeps what was already found: if homeDir()
  // throws, the flag and the host name are still sent and both folders go as empty.
  bool wholeFs = false;
  try {
    wholeFs = callback_->isRootSlash();
    texts[0] = callback_->hostName();
    texts[1] = callback_->homeDir();
    texts[2] = callback_->desktopDir();
  } catch (const plat::Exception& e) {
    vlog.debug("Write error: %s", ResultText(e, "").c_str());
  }
  OutMsg m(*this, "ServerInit");
  m.out().writeU8(version_);
  m.out().writeU8('/');
  m.out().writeU8(wholeFs ? 1 : 0);
  for (const plat::String& t : texts) writePath(m.out(), t.c_str());
  m.send();
}

// version_ keeps its negotiated value, so a request arriving after the close is still read in the
// format of the ended session.
bool SFopsProto::readClientClose() {
  setNextHandler(nullptr);
  vlog.info("File transfer session has ended");
  callback_->sessionActive(false);
  return true;
}

// ---- folder requests ----

bool SFopsProto::readGetRoot() {
  setNextHandler(nullptr);
  try {
    callback_->getDirActions().getRoot();
  } catch (const plat::Exception& e) {
    // The reply has no outcome: a root that cannot be read shows as a
    // folder that cannot be listed.
    vlog.info("Get root error: %s", ResultText(e, "").c_str());
    DirEntry root;
    root.name = callback_->hostName();
    root.flags = DirEntry::Directory | DirEntry::Unlistable;
    getRootResult(root);
  }
  return true;
}

bool SFopsProto::readDirScan() {
  Text path = readText();
  bool first = in().readU8() != 0;
  bool second = in().readU8() != 0;
  setNextHandler(nullptr);
  vlog.debug("Scanning directory %s", path.text.c_str()[0] ? path.text.c_str() : "<root>");
  try {
    // An empty path is let through, as it asks for the root.
    checkText(path, kPathAllowEmpty);
  } catch (const BadPath& e) {
    vlog.debug("Scan error: %s", ResultText(e).c_str());
    // dirScanResult takes its list by non-const reference, to which a temporary would not bind.
    std::vector<DirEntry> none;
    dirScanResult(none, e);
    return true;
  }
  callback_->getDirActions().dirScan(path.text.c_str(), first, second);
  return true;
}

bool SFopsProto::readCreateFolder() {
  // Both texts are read before either is checked. Refusing the request with the name still unread
  // would leave its bytes to be taken for the next message.
  Text parent = readText();
  Text name = readText();
  setNextHandler(nullptr);
  try {
    checkText(parent, kPathAllowEmpty);
    // The name goes through checkPathElement and not checkText, so the NUL test has to be made
    // here.
    if (name.nul) throw BadPath("Invalid path: contains NUL");
    checkPathElement(name.text.c_str(), kPathStrict);
  } catch (const BadPath& e) {
    createFolderResult(nullptr, e);
    return true;
  }
  callback_->getDirActions().createFolder(parent.text.c_str(), name.text.c_str());
  return true;
}

bool SFopsProto::readDelete() {
  Text path = readText();
  setNextHandler(nullptr);
  try {
    checkText(path, kPathStrict);
  } catch (const BadPath& e) {
    deleteFileOrFolderResult(nullptr, e);
    return true;
  }
  callback_->getDirActions().deleteFileOrFolder(path.text.c_str());
  return true;
}

bool SFopsProto::readRename() {
  Text from = readText();
  Text to = readText();
  setNextHandler(nullptr);
  try {
    // Both paths have to pass before any renaming is asked for; the first that fails decides the
    // error in the single reply.
    checkText(from, kPathStrict);
    checkText(to, kPathStrict);
  } catch (const BadPath& e) {
    renameFileOrFolderResult(nullptr, nullptr, e);
    return true;
  }
  callback_->getDirActions().renameFileOrFolder(from.text.c_str(), to.text.c_str());
  return true;
}

// ---- transfer requests ----

bool SFopsProto::readUploadFile() {
  TransferId id = readId(in());
  DirEntry entry;
  entry.read(in(), true);
  // Version 3 carries one more text between the entry and the destination. Its value is dropped,
  // but it must be read, or it would be taken for the destination.
  if (v3()) readText();
  Text destination = readText();
  setNextHandler(nullptr);
  vlog.info("Upload file id=%s %s to %s", IdText(id).c_str(), orNull(entry.name.get()),
            destination.text.c_str());
  try {
    checkText(destination, kPathAllowEmpty);
    // The name becomes a file in the destination: one element, never a
    // path of its own ("../x").
    checkPathElement(entry.name.get(), kPathStrict);
  } catch (const BadPath& e) {
    vlog.debug("Upload file error: %s", ResultText(e).c_str());
    // The transfer is cancelled by its id, whereas a refused folder upload gets an
    // UploadFolderResult.
    cancelByReceiver(id, e);
    return true;
  }
  callback_->uploadFile(id, entry, destination.text.c_str());
  return true;
}

bool SFopsProto::readUploadFolder() {
  TransferId id = readId(in());
  Text extra;
  // Here the version-3 text comes before the entry, not after it as in readUploadFile.
  if (v3()) extra = readText();
  DirEntry entry;
  entry.read(in(), true);
  Text destination = readText();
  setNextHandler(nullptr);
  // Null means that the version has no such text; an empty string is a version-3 text that was
  // sent empty.
  const char* extraText = v3() ? extra.text.c_str() : nullptr;
  vlog.info("Upload dir id=%s %s to %s", IdText(id).c_str(), orNull(entry.name.get()),
            destination.text.c_str());
  try {
    checkText(destination, kPathAllowEmpty);
    checkPathElement(entry.name.get(), kPathStrict);
  } catch (const BadPath& e) {
    vlog.debug("Upload dir error: %s", ResultText(e).c_str());
    uploadFolderResult(id, destination.text.c_str(), extraText, entry, e);
    return true;
  }
  callback_->uploadFolder(id, entry, destination.text.c_str(), extraText);
  return true;
}

SFopsProto::PathRequest SFopsProto::readPathRequest() {
  // Shared by both download readers and the listing reader. It also clears the handler, so they do
  // not do it themselves.
  PathRequest r;
  r.id = readId(in());
  r.path = readText();
  if (v3()) r.extra = readText();
  setNextHandler(nullptr);
  r.hasExtra = v3();
  return r;
}

bool SFopsProto::readDownloadFile() {
  PathRequest r = readPathRequest();
  vlog.info("Download file id=%s %s", IdText(r.id).c_str(), r.path.text.c_str());
  try {
    checkText(r.path, kPathStrict);
  } catch (const BadPath& e) {
    // Nothing was looked up, so a blank entry fills the place the reply has for one.
    downloadFileResult(r.id, DirEntry(), r.path.text.c_str(), r.extraText(), e);
    return true;
  }
  // These pointers lead into r, which is gone once this method returns; a callback that works on
  // later has to copy the texts.
  callback_->downloadFile(r.id, r.path.text.c_str(), r.extraText());
  return true;
}

bool SFopsProto::readDownloadFolder() {
  PathRequest r = readPathRequest();
  vlog.info("Download dir id=%s %s", IdText(r.id).c_str(), r.path.text.c_str());
  try {
    checkText(r.path, kPathStrict);
  } catch (const BadPath& e) {
    downloadFolderResult(r.id, DirEntry(), r.extraText(), e);
    return true;
  }
  callback_->downloadFolder(r.id, r.path.text.c_str(), r.extraText());
  return true;
}

bool SFopsProto::readReqEntries() {
  PathRequest r = readPathRequest();
  vlog.debug("Request directory entries id=%s: %s", IdText(r.id).c_str(), r.path.text.c_str());
  try {
    checkText(r.path, kPathStrict);
  } catch (const BadPath& e) {
    requestEntriesResult(r.id, {}, r.path.text.c_str(), r.extraText(), e);
    return true;
  }
  callback_->requestEntries(r.id, r.path.text.c_str(), r.extraText());
  return true;
}

// ---- replies ----

void SFopsProto::getRootResult(const DirEntry& root) {
  OutMsg m(*this, "GetRootResult");
  root.write(m.out());
  m.send();
}

void SFopsProto::dirScanResult(std::vector<DirEntry>& entries, const plat::Exception& error) {
  OutMsg m(*this, "DirScanResult");
  DirEntry::writeList(entries, m.out());
  // Written on success too, as an empty record, since the reply has a fixed place for it.
  writeError(m.out(), error);
  m.send();
}

// The path is ignored: this reply and the next two carry only the outcome, and nothing in them
// names the request they answer. That is why the readers can pass null when they refuse one.
void SFopsProto::createFolderResult(const char*, const plat::Exception& error) {
  OutMsg m(*this, "CreateFolderResult");
  writeError(m.out(), error);
  m.send();
}

void SFopsProto::deleteFileOrFolderResult(const char*, const plat::Exception& error) {
  OutMsg m(*this, "DeleteFileOrFolderResult");
  writeError(m.out(), error);
  m.send();
}

void SFopsProto::renameFileOrFolderResult(const char*, const char*, const plat::Exception& error) {
  OutMsg m(*this, "RenameFileOrFolderResult");
  writeError(m.out(), error);
  m.send();
}

void SFopsProto::uploadFolderResult(TransferId id, const char* path, const char* extra,
                                    const DirEntry& entry, const plat::Exception& error) {
  vlog.debug("Upload dir result id=%s %s: %s", IdText(id).c_str(), orNull(path),
             ResultText(error).c_str());
  OutMsg m(*this, "UploadFolderResult");
  writeId(m.out(), id);
  // The order of the writes is the wire format, and the place of the version-3 fields differs from
  // reply to reply: here they sit between the id and the path.
  if (v3()) {
    writePath(m.out(), extra ? extra : "");
    entry.write(m.out());
  }
  writePath(m.out(), path ? path : "");
  writeError(m.out(), error);
  m.send();
}

void SFopsProto::downloadFileResult(TransferId id, const DirEntry& entry, const char* path,
                                    const char* extra, const plat::Exception& error) {
  vlog.debug("Download file result id=%s %s: %s", IdText(id).c_str(), orNull(entry.name.get()),
             ResultText(error).c_str());
  OutMsg m(*this, "DownloadFileResult");
  writeId(m.out(), id);
  if (v3()) {
    writePath(m.out(), path ? path : "");
    writePath(m.out(), extra ? extra : "");
  }
  entry.write(m.out());
  writeError(m.out(), error);
  m.send();
}

void SFopsProto::downloadFolderResult(TransferId id, const DirEntry& entry, const char* extra,
                                      const plat::Exception& error) {
  vlog.debug("Download dir result id=%s %s: %s", IdText(id).c_str(), orNull(entry.name.get()),
             ResultText(error).c_str());
  OutMsg m(*this, "DownloadFolderResult");
  writeId(m.out(), id);
  // Version 3 gets the size as a field of its own ahead of the entry and the extra text behind it,
  // while DownloadFileResult has both its texts before the entry.
  if (v3()) m.out().writeU64(entry.size);
  entry.write(m.out());
  if (v3()) writePath(m.out(), extra ? extra : "");
  writeError(m.out(), error);
  m.send();
}

void SFopsProto::requestEntriesResult(TransferId id, const std::vector<DirEntry>& entries,
                                      const char* path, const char* extra,
                                      const plat::Exception& error) {
  OutMsg m(*this, "ReqEntriesResult");
  // The list goes ahead of the id, unlike in the other transfer results, where the id comes first.
  DirEntry::writeList(entries, m.out());
  writeId(m.out(), id);
  if (v3()) {
    writePath(m.out(), path ? path : "");
    writePath(m.out(), extra ? extra : "");
  }
  writeError(m.out(), error);
  m.send();
}

}  // namespace fops
