#include "fops/LocalFileServer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "fops/Beneath.h"
#include "fops/LocalEntry.h"
#include "fops/LocalFileWriter.h"
#include "fops/Path.h"
#include "os/Folders.h"
#include "os/HostInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "rdr/FdInStream.h"

namespace fops {

namespace {

plat::LogSrc vlog("LocalFileServer");

plat::StringParameter gFopsDir("FopsDir", "Directory to make available via file transfer", "/");

// Sending straight from the file in pieces of a chunk.
constexpr int32_t kReadBuffer = FileSender::kMaxChunk;

// What a relative FopsDir would mean depends on the folder the helper
// happens to start in: refused.
const char* sharedFolder() {
  static plat::String value;
  value = gFopsDir.getValueStr();
  if (!plat::isAbsolutePath(value.c_str()))
    throw plat::Exception("FopsDir must be an absolute path");
  return value.c_str();
}

}  // namespace

plat::StringParameter& fopsDirParam() { return gFopsDir; }

LocalFileServer::Callback::~Callback() = default;

LocalFileServer::LocalFileServer(Callback* callback, FopsProto::Writer* writer)
    : callback_(callback),
      root_(sharedFolder(), true),
      proto_(writer, this),
      actions_(&proto_, &root_, os::getLocalHostName().c_str(), true),
      sender_(proto_, this),
      receiver_(proto_, this) {
  vlog.info("Sharing %s%s", root_.rootFolder(), root_.confined() ? " (confined)" : "");
}

LocalFileServer::~LocalFileServer() = default;

void LocalFileServer::uploadFile(TransferId id, const DirEntry& entry, const char* destination) {
  // A repeated id is the peer's fault, not ours to assert on.
  if (receiver_.receiving(id))
    throw PLAT_PROTOCOL_ERROR("Fops upload id=%s in use", IdText(id).c_str());
  try {
    int folder = root_.open(destination, O_PATH | O_DIRECTORY);
    receiver_.addFile(id, std::make_unique<LocalFileWriter>(
                              entry, folder, root_.logName(destination).c_str(),
                              LocalFileWriter::OpenOptions{O_WRONLY | O_CREAT | O_TRUNC, 0644}));
  } catch (const plat::Exception& e) {
    vlog.info("Upload file failed id=%s %s: %s", IdText(id).c_str(), destination,
              ResultText(e, "").c_str());
    receiver_.cancel(id, false, e);
  }
}

void LocalFileServer::uploadFolder(TransferId id, const DirEntry& entry, const char* destination,
                                   const char* extra) {
  plat::String requested = composePath(destination, entry.name.c_str());
  plat::String made = requested;
  ErrorRecord error;
  try {
    Fd folder(root_.openFolder(destination, true));
    // Private when the sender's folder is.
    mode_t mode = isPrivateMode(entry) ? 0700 : 0777;
    made = composePath(destination,
                       createNumberedFolderAt(folder.get(), entry.name.c_str(), mode).c_str());
  } catch (const plat::Exception& e) {
    vlog.info("Upload dir failed id=%s %s: %s", IdText(id).c_str(), requested.c_str(),
              ResultText(e, "").c_str());
    error = ErrorRecord(e);
  }
  proto_.uploadFolderResult(id, made.c_str(), extra, entry, error);
}

void LocalFileServer::downloadFile(TransferId id, const char* path, const char* extra) {
  if (sender_.sending(id))
    throw PLAT_PROTOCOL_ERROR("Fops download id=%s in use", IdText(id).c_str());
  DirEntry entry;
  ErrorRecord error;
  try {
    const char* slash = std::strrchr(path, '/');
    Fd file(root_.open(path, O_RDONLY | O_NONBLOCK));
    entry = getDirEntryAt(file.get(), slash ? slash + 1 : path);
    if (entry.isDir()) throw plat::Exception("Path is a directory");
    // Opened without blocking (a FIFO planted meanwhile is no regular
    // file and was refused above); reads block again.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    sender_.addFile(id, path, entry.size,
                    std::make_unique<rdr::FdInStreamOwn>(file.release(), kReadBuffer));
  } catch (const plat::Exception& e) {
    vlog.info("Download file failed id=%s %s: %s", IdText(id).c_str(), path,
              ResultText(e, "").c_str());
    error = ErrorRecord(e);
  }
  proto_.downloadFileResult(id, entry, path, extra, error);
}

void LocalFileServer::downloadFolder(TransferId id, const char* path, const char* extra) {
  DirEntry entry;
  ErrorRecord error;
  try {
    const char* slash = std::strrchr(path, '/');
    Fd folder(root_.open(path, O_PATH));
    entry = getDirEntryAt(folder.get(), slash ? slash + 1 : path);
    if (entry.isDir()) entry.size = dirSizeAt(folder.get(), path, true);
  } catch (const plat::Exception& e) {
    vlog.info("Download top dir failed id=%s %s: %s", IdText(id).c_str(), path,
              ResultText(e, "").c_str());
    entry = DirEntry();
    error = ErrorRecord(e);
  }
  proto_.downloadFolderResult(id, entry, extra, error);
}

void LocalFileServer::requestEntries(TransferId id, const char* path, const char* extra) {
  std::vector<DirEntry> entries;
  ErrorRecord error;
  try {
    Fd folder(root_.open(path, O_PATH | O_DIRECTORY));
    entries = listDirAt(folder.get(), path, true, true, true);
  } catch (const plat::Exception& e) {
    vlog.info("Download dir entries failed id=%s %s: %s", IdText(id).c_str(), path,
              ResultText(e, "").c_str());
    entries.clear();
    error = ErrorRecord(e);
  }
  proto_.requestEntriesResult(id, entries, path, extra, error);
}

bool LocalFileServer::isRootSlash() { return root_.isWholeFileSystem(); }

void LocalFileServer::sessionActive(bool on) { callback_->notify(on ? 1 : 0); }

plat::String LocalFileServer::hostName() { return os::getLocalHostName(); }

plat::String LocalFileServer::relativeToRoot(const char* folder) const {
  try {
    return root_.resolve(folder, false);
  } catch (const BadPath&) {
    return plat::String("");  // a name the protocol cannot carry
  }
}

plat::String LocalFileServer::homeDir() { return relativeToRoot(os::getHomeDir().c_str()); }

plat::String LocalFileServer::desktopDir() { return relativeToRoot(os::getDesktopDir().c_str()); }

void LocalFileServer::finished(TransferId id, int state, const plat::Exception& error) {
  vlog.info("Transfer id=%s %s: %s", IdText(id).c_str(),
            state == FileCallback::kComplete ? "complete" : "failed", ResultText(error).c_str());
}

}  // namespace fops
