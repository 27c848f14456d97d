/*
 * Plays the server's side of the file protocol on a real folder, so that a client can be tested in
 * memory. receive() decodes one whole message, handle() carries it out on the disk at once and
 * queues the replies, and take() hands them over. Transfers live on between messages in receiving_
 * for uploads and sending_ for downloads, and ended_ keeps how they finished. The version settled
 * by ClientInit selects the layout of later messages, so that message has to come first.
 */
#include "FopsTestServer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fopstest {

namespace {

// The high byte goes first: mode 0100640 is 0x81a0 and becomes the bytes 81 and a0.
std::string modeBytes(uint16_t mode) {
  return std::string{static_cast<char>(mode >> 8), static_cast<char>(mode & 0xff)};
}

std::string systemType(int err) { return "System-" + std::to_string(err); }

std::string lastElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lead byte tells how many continuation bytes must follow: e2 82 ac has n = 2, so i moves on
// by 3. A stray continuation byte gives -1, and a sequence cut off by the end of the string is
// refused as well.
bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80             ? 0
            : (c & 0xe0) == 0xc0 ? 1
            : (c & 0xf0) == 0xe0 ? 2
            : (c & 0xf8) == 0xf0 ? 3
                                 : -1;
    if (n < 0) return false;
    for (int k = 1; k <= n; k++)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

// An empty result means that the path is acceptable. Elements are checked one by one, so "a/../b"
// passes at "a" and is refused at "..". allowEmpty serves the requests in which "" stands for the
// root folder.
std::string pathFault(const std::string& path, bool allowEmpty) {
  if (!path.empty() && path[0] == '/') return "Invalid path: starts with /";
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string element =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (element.empty() && !allowEmpty) return "Invalid path: empty";
    if (!validUtf8(element)) return "Invalid path: bad UTF-8";
    if (element == "." || element == "..") return "Invalid path: . or ..";
    if (slash == std::string::npos) return {};
    start = slash + 1;
  }
}

FopsTestServer::FopsTestServer(std::string root) : FopsTestServer(std::move(root), Options()) {}

FopsTestServer::FopsTestServer(std::string root, Options options)
    : root_(std::move(root)), options_(std::move(options)) {}

// The path is joined without any check, so text from a client has to go through pathFault first.
std::string FopsTestServer::full(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

bool FopsTestServer::describe(const std::string& relative, const std::string& name,
                              WireEntry& e) const {
  struct stat st;
  const std::string path = full(relative);
  // On failure errno is left as stat set it, and the callers build their error reply from it.
  if (stat(path.c_str(), &st) != 0) return false;
  return describeStat(st, path, name, e);
}

bool FopsTestServer::describeStat(const struct stat& st, const std::string& path,
                                  const std::string& name, WireEntry& e) const {
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // Devices, sockets and the like fail with errno set, so callers can treat this as they treat a
    // failed stat.
    errno = EINVAL;
    return false;
  }
  e = WireEntry();
  e.name = name;
  e.size = static_cast<uint64_t>(st.st_size);
  e.created = ticksFromUnix(st.st_ctim.tv_sec);
  e.accessed = ticksFromUnix(st.st_atim.tv_sec);
  e.modified = ticksFromUnix(st.st_mtim.tv_sec);
  if (S_ISDIR(st.st_mode)) e.flags |= 1;
  // The dot is looked for in the path and not in `name`, because the root is shown under a name
  // from the options.
  if (lastElement(path)[0] == '.') e.flags |= 2;
  if (!(st.st_mode & 0200)) e.flags |= 4;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (struct dirent* de = readdir(d)) {
        std::string child = de->d_name;
        // Every folder lists these two, so without the skip each one would seem to have a
        // subfolder.
        if (child == "." || child == "..") continue;
        struct stat cs;
        // Links are not followed here, so a link to a folder does not count as a subfolder. One
        // real subfolder settles the flag and ends the loop.
        if (fstatat(dirfd(d), child.c_str(), &cs, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(cs.st_mode)) {
          e.flags |= 8;
          break;
        }
      }
      closedir(d);
    } else {
      // A folder that cannot be opened is still described; flag 16 replaces the answer about
      // subfolders.
      e.flags |= 16;
    }
  }
  e.attrs.emplace_back("UNIX", modeBytes(static_cast<uint16_t>(st.st_mode)));
  return true;
}

// Each entry is looked at through the folder's descriptor, so a large folder
// costs its server no path walk per entry.
bool FopsTestServer::list(const std::string& relative, std::vector<WireEntry>& entries) const {
  const std::string folder = full(relative);
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (struct dirent* de = readdir(d)) {
    std::string child = de->d_name;
    if (child != "." && child != "..") names.push_back(std::move(child));
  }
  // Names hold no NUL: strcmp orders them as std::string does, at less cost
  // in the unoptimised test build.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::strcmp(a.c_str(), b.c_str()) < 0;
  });
  entries.reserve(entries.size() + names.size());
  for (const std::string& child : names) {
    struct stat st;
    // A name that is not UTF-8, or an entry that has vanished or is a dangling link, is left out
    // and does not fail the whole listing.
    if (!validUtf8(child) || fstatat(dirfd(d), child.c_str(), &st, 0) != 0) continue;
    WireEntry e;
    if (describeStat(st, folder + "/" + child, child, e)) entries.push_back(std::move(e));
  }
  // The folder stays open until here because the loop above looks up each entry through its
  // descriptor.
  closedir(d);
  return true;
}

void FopsTestServer::receive(const std::string& msg) {
  WireReader r(msg);
  std::string name;
  try {
    name = r.shortStr();
    // The name is noted before the message is handled, so messages that turn out faulty appear in
    // the list too.
    received_.push_back(name);
    handle(name, r);
    // Each branch of handle() has to read its message to the end, even fields it has no use for,
    // or this check reports a fault.
    if (!r.atEnd()) fault(name + ": " + std::to_string(r.left()) + " bytes left over");
  } catch (const ShortMessage&) {
    fault(name + ": ends early");
  }
}

std::vector<std::string> FopsTestServer::take() {
  std::vector<std::string> out;
  // The swap empties the queue, so a reply is handed out once and later ones wait for the next
  // call.
  out.swap(outgoing_);
  return out;
}

void FopsTestServer::requestWindow(uint64_t id, Receiving& file) {
  // The request is an absolute end position. For a file of 70000 bytes and a window of 40000 it is
  // 40000 first, then min(70000, 80000) = 70000.
  file.requested = std::min(file.size, file.received + options_.window);
  send(message("DataReq", WireWriter().id(id).u64(file.requested)));
}

void FopsTestServer::endReceiving(uint64_t id, const char* how, bool keep) {
  auto it = receiving_.find(id);
  // An unknown id changes nothing, so a cancel that arrives after the end does not overwrite the
  // recorded outcome.
  if (it == receiving_.end()) return;
  close(it->second.fd);
  if (!keep) unlink(it->second.path.c_str());
  // The entry goes last, since its descriptor and path are needed above. References to it that a
  // caller holds are invalid from here on.
  receiving_.erase(it);
  ended_[id] = how;
}

void FopsTestServer::handle(const std::string& name, WireReader& r) {
  // Version 3 messages carry extra fields in fixed places. They must be read or written exactly
  // there, or every field behind them shifts.
  const bool v3 = version_ == 3;
  if (name == "ClientInit") {
    int client = r.u8();
    // An old client gets no reply, and the session stays unopened.
    if (client <= 2) return fault("ClientInit: client version " + std::to_string(client));
    // A version set in the options wins over the client's. Otherwise the lower of the client's and
    // 4 is used: 5 gives 4, and 3 gives 3.
    version_ = options_.version ? options_.version : std::min(client, 4);
    sessionOpen_ = true;
    send(message("ServerInit", WireWriter()
                                   .u8(static_cast<uint8_t>(version_))
                                   .u8('/')
                                   .u8(root_ == "/" ? 1 : 0)
                                   .longStr(options_.hostName)
                                   .longStr(options_.home)
                                   .longStr(options_.desktop)));
  } else if (name == "ClientClose") {
    sessionOpen_ = false;
  } else if (name == "GetRoot") {
    WireEntry e;
    if (!describe("", options_.rootName, e)) return fault("GetRoot: root not found");
    send(message("GetRootResult", WireWriter().entry(e)));
  } else if (name == "DirScan") {
    std::string path = r.longStr();
    int first = r.u8(), second = r.u8();
    // Wrong flags are noted, but the scan goes on and the client still gets its result.
    if (first != 1 || second != 1) fault("DirScan: flags not 1 and 1");
    std::string bad = pathFault(path, true);
    std::vector<WireEntry> entries;
    // This local hides the function of the same name, which is why the reply below calls it with
    // its namespace. Both texts stay empty on success.
    std::string message, type;
    if (!bad.empty()) {
      message = bad;
      type = "BadPath";
    } else if (!list(path, entries)) {
      // errno is saved first, because strerror may change it before the type is chosen.
      int err = errno;
      message = std::strerror(err);
      type = err == ENOENT || err == ENOTDIR ? "NotFound"
             : err == EACCES                 ? "AccessDenied"
                                             : systemType(err);
    }
    send(::fopstest::message("DirScanResult", WireWriter().list(entries).error(message, type)));
  } else if (name == "CreateFolder") {
    std::string parent = r.longStr(), child = r.longStr();
    std::string bad = pathFault(parent, true);
    if (bad.empty()) bad = pathFault(child, false);
    // The parent may be a path of several elements, but the new folder's name has to be a single
    // one.
    if (bad.empty() && child.find('/') != std::string::npos)
      bad = "Invalid path: element contains /";
    if (!bad.empty())
      return send(message("CreateFolderResult", WireWriter().error(bad, "BadPath")));
    std::string target = full(parent.empty() ? child : parent + "/" + child);
    if (mkdir(target.c_str(), 0700) != 0)
      return send(message("CreateFolderResult",
                          WireWriter().error(std::strerror(errno), systemType(errno))));
    send(message("CreateFolderResult", WireWriter().error()));
  } else if (name == "DeleteFileOrFolder") {
    std::string path = r.longStr();
    std::string bad = pathFault(path, false);
    if (!bad.empty())
      return send(message("DeleteFileOrFolderResult", WireWriter().error(bad, "BadPath")));
    std::error_code ec;
    // remove_all counts what it removed and does not treat a missing path as an error, so a count
    // of 0 without an error code is reported as ENOENT.
    if (std::filesystem::remove_all(full(path), ec) == 0 || ec)
      return send(message("DeleteFileOrFolderResult",
                          WireWriter().error(ec ? ec.message() : "not found",
                                             systemType(ec ? ec.value() : ENOENT))));
    send(message("DeleteFileOrFolderResult", WireWriter().error()));
  } else if (name == "RenameFileOrFolder") {
    std::string from = r.longStr(), to = r.longStr();
    std::string bad = pathFault(from, false);
    if (bad.empty()) bad = pathFault(to, false);
    if (!bad.empty())
      return send(message("RenameFileOrFolderResult", WireWriter().error(bad, "BadPath")));
    // As POSIX rename does, this replaces an existing file at the target.
    if (rename(full(from).c_str(), full(to).c_str()) != 0)
      return send(message("RenameFileOrFolderResult",
                          WireWriter().error(std::strerror(errno), systemType(errno))));
    send(message("RenameFileOrFolderResult", WireWriter().error()));
  } else if (name == "UploadFile") {
    uint64_t id = r.id();
    WireEntry e = r.entry();
    // The second name exists only in version 3. The test of v3 comes first, so that nothing is
    // read for it in version 4.
    if (v3 && r.longStr() != e.name.value_or("")) fault("UploadFile: v3 name differs");
    std::string dest = r.longStr();
    std::string bad = pathFault(dest, true);
    // A missing name becomes "" and is refused as an empty path, so *e.name has a value in the
    // lines below.
    if (bad.empty()) bad = pathFault(e.name.value_or(""), false);
    if (!bad.empty())
      return send(message("CancelByReceiver", WireWriter().id(id).error(bad, "BadPath")));
    // The id is checked before the file is opened: O_TRUNC would already have emptied the target,
    // and the descriptor of the running upload would be lost when its entry is replaced.
    if (receiving_.count(id)) return fault("UploadFile: id already receiving");
    Receiving file;
    file.path = full(dest.empty() ? *e.name : dest + "/" + *e.name);
    file.size = e.size;
    file.fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file.fd < 0)
      return send(message("CancelByReceiver",
                          WireWriter().id(id).error(std::strerror(errno), systemType(errno))));
    Receiving& f = receiving_[id] = file;
    // An empty file has no bytes to ask for, so it is completed at once without a DataReq.
    if (f.size == 0) {
      endReceiving(id, "complete", true);
      return send(message("Complete", WireWriter().id(id)));
    }
    requestWindow(id, f);
  } else if (name == "UploadFolder") {
    uint64_t id = r.id();
    if (v3 && r.longStr() != "peer") fault("UploadFolder: v3 peer text");
    WireEntry e = r.entry();
    std::string dest = r.longStr();
    std::string bad = pathFault(dest, true);
    if (bad.empty()) bad = pathFault(e.name.value_or(""), false);
    WireWriter w;
    w.id(id);
    // Version 3 puts a text and an entry in front of the path; their values are filler.
    if (v3) w.longStr("ignored").entry(WireEntry());
    if (!bad.empty())
      return send(message("UploadFolderResult", w.longStr(dest).error(bad, "BadPath")));
    std::string created = dest.empty() ? *e.name : dest + "/" + *e.name;
    // Looks for a free name: if "Up" exists, "Up(1)" is tried, then "Up(2)", up to "Up(99)". If
    // that is taken too, mkdir fails and its error is sent.
    for (int n = 1; n < 100 && access(full(created).c_str(), F_OK) == 0; n++)
      created = (dest.empty() ? "" : dest + "/") + *e.name + "(" + std::to_string(n) + ")";
    if (mkdir(full(created).c_str(), 0700) != 0)
      return send(message("UploadFolderResult",
                          w.longStr(dest).error(std::strerror(errno), systemType(errno))));
    send(message("UploadFolderResult", w.longStr(created).error()));
  } else if (name == "DownloadFile" || name == "DownloadFolder" || name == "ReqEntries") {
    // The three requests share one layout and differ only in the checks and in the order of fields
    // in the reply.
    uint64_t id = r.id();
    std::string path = r.longStr();
    if (v3 && r.longStr() != "peer") fault(name + ": v3 peer text");
    std::string bad = pathFault(path, false);
    std::string message, type;
    WireEntry e;
    std::vector<WireEntry> entries;
    if (!bad.empty()) {
      message = bad;
      type = "BadPath";
    } else if (name == "ReqEntries") {
      if (!list(path, entries)) {
        message = std::strerror(errno);
        type = systemType(errno);
      }
    } else {
      bool folder = name == "DownloadFolder";
      int err = 0;
      // The kind has to match the request: a folder asked for as a file gives EISDIR, and a file
      // asked for as a folder gives ENOTDIR.
      if (!describe(path, lastElement(path), e))
        err = errno;
      else if (((e.flags & 1) != 0) != folder)
        err = folder ? ENOTDIR : EISDIR;
      if (err) {
        message = std::strerror(err);
        type = systemType(err);
        // The entry may already be filled in when the kind is wrong, so it is emptied to keep name
        // and size out of the error reply.
        e = WireEntry();
      }
    }
    WireWriter w;
    if (name == "DownloadFile") {
      w.id(id);
      if (v3) w.longStr("one").longStr("two");
      w.entry(e).error(message, type);
      // Only a successful answer starts a transfer. Its size is fixed at this moment, and the file
      // is not opened until data is requested.
      if (message.empty()) sending_[id] = Sending{full(path), e.size, 0};
    } else if (name == "DownloadFolder") {
      w.id(id);
      if (v3) w.u64(e.size + 1000);
      w.entry(e);
      if (v3) w.longStr("ignored");
      w.error(message, type);
    } else {
      // This reply has the list before the id, unlike the other two.
      w.list(entries).id(id);
      if (v3) w.longStr("one").longStr("two");
      w.error(message, type);
    }
    send(::fopstest::message(name + "Result", w));
  } else if (name == "DataReq") {
    uint64_t id = r.id(), end = r.u64();
    auto it = sending_.find(id);
    // A request for a transfer that has ended is ignored without a fault, since it may have been
    // sent before the client heard of the end.
    if (it == sending_.end()) return;
    Sending& f = it->second;
    // The end has to lie beyond what was sent and within the file. For an empty file no end fits,
    // so the client completes it without asking.
    if (!(f.position < end && end <= f.size)) {
      fault("DataReq: bad position");
      send(message(
          "CancelBySender",
          WireWriter().id(id).error("Protocol error: Fops request bad position", "ProtocolError")));
      sending_.erase(it);
      ended_[id] = "cancelled";
      return;
    }
    int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string data(end - f.position, '\0');
    ssize_t n = fd >= 0 ? pread(fd, data.data(), data.size(), static_cast<off_t>(f.position)) : -1;
    if (fd >= 0) close(fd);
    // This covers a failed open, where n is -1, as well as a file that has become shorter since
    // the download began.
    if (n != static_cast<ssize_t>(data.size())) {
      send(message("CancelBySender", WireWriter().id(id).error("read failed", systemType(EIO))));
      sending_.erase(it);
      ended_[id] = "cancelled";
      return;
    }
    // The requested range is cut into chunks, the last of which may be shorter: 70000 bytes at
    // 16384 give four full chunks and one of 4464.
    for (size_t off = 0; off < data.size(); off += options_.chunkSize) {
      size_t len = std::min(options_.chunkSize, data.size() - off);
      send(message("DataChunk", WireWriter()
                                    .id(id)
                                    .u64(f.position + off)
                                    .u32(static_cast<uint32_t>(len))
                                    .raw(std::string_view(data).substr(off, len))));
    }
    f.position = end;
  } else if (name == "Complete") {
    uint64_t id = r.id();
    auto it = sending_.find(id);
    if (it == sending_.end()) return fault("Complete: unknown id");
    // Completing too early is noted, but the transfer still ends as complete.
    if (it->second.position != it->second.size) fault("Complete: before the last byte");
    sending_.erase(it);
    ended_[id] = "complete";
  } else if (name == "CancelByReceiver") {
    uint64_t id = r.id();
    // The error is read only to use up the message.
    r.error();
    // Only a transfer still in progress is marked, so a late cancel does not replace "complete".
    if (sending_.erase(id)) ended_[id] = "cancelled";
  } else if (name == "DataChunk") {
    uint64_t id = r.id(), position = r.u64();
    uint32_t length = r.u32();
    // The data is read before the id is looked up, so a chunk for an upload that has ended still
    // leaves no bytes over.
    std::string data = r.raw(length);
    auto it = receiving_.find(id);
    if (it == receiving_.end()) return;
    Receiving& f = it->second;
    // Chunks must follow each other without gap or overlap and stay within the request: with 30000
    // of 40000 received, the next one starts at 30000 and holds at most 10000 bytes.
    if (position != f.received || f.received + length > f.requested) {
      fault("DataChunk: bad position/size");
      send(message("CancelByReceiver",
                   WireWriter().id(id).error("Protocol error: Fops write bad position/size",
                                             "ProtocolError")));
      // The partly written file is removed with the transfer.
      return endReceiving(id, "cancelled", false);
    }
    if (write(f.fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
      fault("DataChunk: write failed");
    f.received += length;
    // The end of the file is tested before the end of the window, because both are reached
    // together in the last window and the other order would ask for data past the end.
    if (f.received == f.size) {
      endReceiving(id, "complete", true);
      send(message("Complete", WireWriter().id(id)));
    } else if (f.received == f.requested) {
      requestWindow(id, f);
    }
  } else if (name == "CancelBySender") {
    uint64_t id = r.id();
    r.error();
    endReceiving(id, "cancelled", false);
  } else {
    fault("unknown message " + name);
    // The rest is read away so that an unknown message counts as one fault and not two.
    r.raw(r.left());
  }
}

}  // namespace fopstest
