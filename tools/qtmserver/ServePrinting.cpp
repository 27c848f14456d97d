/*
 * Gives each viewer a print queue on this computer that leads to the viewer's own printer. A
 * viewer offers a printer description as a small file share; it is fetched, parsed and turned into
 * a queue whose back end connects to a Unix socket here. Over that socket comes the path of a
 * job's description, and the job's files go to the viewer as a share, one job at a time. When the
 * viewer releases the share the files are deleted and the next job starts. Queues are kept by
 * connection, and ending a connection removes its printer, socket and remaining files.
 */
#include "ServePrinting.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>

#include "ft/DownloadManager.h"
#include "ft/FileMetadata.h"
#include "ft/UploadManager.h"
#include "io/FdManager.h"
#include "os/SocketUtil.h"
#include "plat/Exception.h"
#include "plat/unix/TempFile.h"
#include "print/AddRemPrinter.h"
#include "print/IniParser.h"
#include "print/PrintIniFile.h"
#include "rdr/MemInStream.h"

namespace qtmserverdouble {

namespace {

// The share flags of a printer's description and of a print job.
constexpr uint32_t kPrinterShare = 0x80;
constexpr uint32_t kJobShare = 0x40;
// A printer's description is a few lines.
constexpr uint64_t kMaxDescription = 16384;

// Pads to at least four digits, so 0x401 reads "0401"; a full 32-bit value takes eight and still
// fits.
std::string hexStatus(uint32_t status) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(status));
  return text;
}

// Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole string comes back.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What the printer's description says (its two sections of settings).
struct PrinterDescription : print::IniParser::Callback {
  // Kept for the parameters that follow, since the same key counts only in its own section.
  void newSection(const char* name) override { section = name; }
  void parameter(const char* key, const char* value) override {
    if (section == "PrintSettings" && std::strcmp(key, "PrintFormats") == 0) formats = value;
    if (section == "PrintSettings" && std::strcmp(key, "PaperSize") == 0) paperSize = value;
    if (section == "TolmarPrinterInfo" && std::strcmp(key, "RealPrinterName") == 0) printer = value;
  }
  // The first of the formats the back end writes as is that the viewer takes.
  std::string format() const {
    std::vector<std::string> offered;
    // "PDF,PS" gives "PDF" from 0, then "PS" from 4, where no comma is left and the loop ends. An
    // empty list gives one empty entry, which matches nothing. Spaces are not trimmed.
    for (size_t at = 0; at <= formats.size();) {
      const size_t comma = formats.find(',', at);
      offered.push_back(formats.substr(at, comma == std::string::npos ? comma : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // The order here decides, not the viewer's: "PS,PDF" still yields PDF. With neither offered
    // the result is empty, and Queue::add() sets up no printer.
    for (const char* f : {"PDF", "PS"})
      for (const std::string& o : offered)
        if (o == f) return f;
    return "";
  }
  std::string section, formats, paperSize, printer;
};

// The queue's model: the back end takes the document as the application
// printed it (PDF or PostScript), on A4 or Letter.
std::string ppdText(const std::string& format, bool letter) {
  // Anything but "PDF" counts as PostScript, so the caller must have turned away an empty format
  // first.
  const std::string type = format == "PDF" ? "application/pdf" : "application/vnd.cups-postscript";
  const std::string size = letter ? "Letter" : "A4";
  // The cupsFilter line names the document's type with cost 0 and "-" for the program, so CUPS
  // passes the document on without converting it. Page sizes are in points of 1/72 inch: Letter is
  // 8.5 x 72 = 612 by 11 x 72 = 792.
  return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"QTMREMOT.PPD\"\n"
         "*Product: \"(Remote printer)\"\n*Manufacturer: \"Tessaly\"\n"
         "*ModelName: \"Tessaly Rezuroz Remote Printer\"\n"
         "*ShortNickName: \"Tessaly Rezuroz Remote Printer\"\n"
         "*NickName: \"Tessaly Rezuroz Remote Printer\"\n*PSVersion: \"(3010.000) 0\"\n"
         "*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n"
         "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
         "*TTRasterizer: Type42\n*cupsVersion: 2.4\n*cupsModelNumber: 0\n"
         "*cupsManualCopies: False\n*cupsFilter: \"" +
         type +
         " 0 -\"\n"
         "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
         "*DefaultPageSize: " +
         size +
         "\n*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
         "*PageSize Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
         "*CloseUI: *PageSize\n*OpenUI *PageRegion/Media Size: PickOne\n"
         "*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: " +
         size +
         "\n*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
         "*PageRegion Letter/US Letter: \"<</PageSize[612 792]/ImagingBBox null>>setpagedevice\"\n"
         "*CloseUI: *PageRegion\n*DefaultImageableArea: " +
         size +
         "\n*ImageableArea A4/A4: \"0 0 595 842\"\n*ImageableArea Letter/US Letter: \"0 0 612 "
         "792\"\n*DefaultPaperDimension: " +
         size +
         "\n*PaperDimension A4/A4: \"595 842\"\n*PaperDimension Letter/US Letter: \"612 792\"\n"
         "*DefaultFont: Courier\n";
}

// A file of a share held in memory: the job's description as the viewer
// reads it.
class MemoryFile : public ft::FileProxy {
 public:
  MemoryFile(const std::string& name, std::string content) : content_(std::move(content)) {
    this->name = plat::String(name.c_str());
    // Taken from the member, because the parameter has already been moved from.
    size = content_.size();
  }
  std::unique_ptr<rdr::InStream> open(uint64_t start, rfb::Connection*,
                                      ft::UploadManager*) override {
    // A start equal to the size is allowed and gives an empty stream; only beyond it would the
    // subtraction below wrap.
    if (start > content_.size()) throw plat::Exception("read beyond the end");
    return std::make_unique<rdr::MemInStream>(content_.data() + start,
                                              int32_t(content_.size() - start));
  }

 private:
  std::string content_;
};

}  // namespace

// Fetches the printer description a viewer offers.
class RemotePrinting::Offer : public ft::DownloadManager {
 public:
  Offer(RemotePrinting& owner, rfb::Connection* conn)
      : ft::DownloadManager(&owner, conn), owner_(owner) {}
  ~Offer() override {
    // The stream deletes itself in close(), which may come after this object is gone; without the
    // back pointer it then reports to nobody.
    if (stream_) stream_->offer = nullptr;
  }

  void endShare(uint32_t seq) override {
    ft::DownloadManager::endShare(seq);
    const std::vector<ft::FileMetadataPtr>& files = entries();
    // Only a printer share with exactly one file of at most 16384 bytes is fetched. Any other is
    // released at once, unread.
    if (!(flags() & kPrinterShare) || files.size() != 1 || files[0]->size > kMaxDescription) {
      releaseShare(seq);
      owner_.scheduleWriteMsg(connection());
      return;
    }
    // A newer description replaces one still being fetched: the older stream is cut loose, and its
    // text is dropped when it closes.
    if (stream_) stream_->offer = nullptr;
    stream_ = new Text(this, seq, files[0]->name.c_str(), files[0]->size);
    addStream({seq, 0}, stream_);
    requestFile({seq, 0}, files[0]->name.c_str(), 0, files[0]->size);
    owner_.scheduleWriteMsg(connection());
  }
  // The share is this object's alone: no file-transfer window sees it.
  void activate(uint32_t) override {}
  void deactivate() override {}

 private:
  // Collects the description in memory. It belongs to itself from creation until close(), so the
  // Offer holds only a plain pointer that both sides must clear.
  struct Text : ft::DownloadManager::Stream {
    Text(Offer* o, uint32_t s, std::string n, uint64_t length)
        : offer(o), seq(s), name(std::move(n)), size(length) {}
    uint64_t limit() override { return size; }
    void dataReady(const uint8_t* bytes, uint32_t count) override {
      // The text never grows past size, so the subtraction cannot wrap. With 100 announced and 90
      // received, a block of 11 is refused before it is appended.
      if (count > size - text.size()) throw plat::ProtocolError("more than announced");
      text.append(reinterpret_cast<const char*>(bytes), count);
    }
    void close(const char* failure) override {
      // A null or empty failure means a normal end, but the text must also have its full announced
      // length before it is used.
      if (offer) offer->done(this, (!failure || !*failure) && text.size() == size);
      delete this;
    }
    Offer* offer;
    uint32_t seq;
    std::string name;
    uint64_t size;
    std::string text;
  };

  void done(Text* stream, bool whole) {
    // Cleared first, as the stream deletes itself right after this returns and neither the
    // destructor nor a later endShare() may touch it.
    stream_ = nullptr;
    releaseShare(stream->seq);
    if (whole) owner_.offered(*connection(), stream->name, stream->text);
    // offered() can run the owner's event callback, so the connection is looked up again before a
    // write is scheduled on it.
    if (owner_.hasConnection(connection())) owner_.scheduleWriteMsg(connection());
  }

  RemotePrinting& owner_;
  Text* stream_ = nullptr;
};

// The jobs of one viewer's queue, one share at a time: the next is offered
// once the viewer has released the last, whose files then go.
class RemotePrinting::Jobs : public ft::UploadManager {
 public:
  Jobs(RemotePrinting& owner, rfb::Connection& conn)
      : ft::UploadManager(&owner), owner_(owner), conn_(conn) {}
  ~Jobs() override {
    // Jobs the viewer never released and jobs never sent both leave files behind. For a waiting
    // job the list is read from its description before that is deleted too.
    for (const auto& [seq, files] : files_) removeFiles(files);
    for (const std::string& description : waiting_) removeFiles(jobFiles(description));
  }

  // Set by Queue::add() before the socket opens, so it is known before the first job arrives.
  std::string printer;

  void take(const std::string& description) {
    waiting_.push_back(description);
    next();
  }
  bool releaseHistory(rfb::Connection* conn, uint32_t seq) override {
    const bool gone = ft::UploadManager::releaseHistory(conn, seq);
    auto it = files_.find(seq);
    // Files go only once the base class reports the share gone and the number is one of this
    // queue's jobs.
    if (gone && it != files_.end()) {
      removeFiles(it->second);
      // Must come before next(), which does nothing while a share is still listed here.
      files_.erase(it);
      if (owner_.events_) owner_.events_(conn_, {"printer", "released", std::to_string(seq)});
      next();
    }
    return gone;
  }

 private:
  // The description and the files it lists, in its order.
  static std::vector<std::string> jobFiles(const std::string& description) {
    // The description is always entry 0; next() relies on that when it adds the rest from 1. If it
    // cannot be parsed the list still holds it, so clean-up still deletes it.
    std::vector<std::string> files{description};
    try {
      print::PrintIniFile job(description.c_str());
      if (const char* format = job.format())
        for (const std::string& f : job.files(format)) files.push_back(f);
    } catch (const plat::Exception&) {
    }
    return files;
  }
  static void removeFiles(const std::vector<std::string>& files) {
    for (const std::string& f : files) ::unlink(f.c_str());
  }

  void next() {
    // An entry in files_ is a share the viewer has not released yet, and it holds back all later
    // jobs.
    if (!files_.empty() || waiting_.empty()) return;
    const std::string description = waiting_.front();
    // Taken off before the attempt, so a job that fails is dropped and not tried again.
    waiting_.pop_front();
    std::vector<std::string> files = jobFiles(description);
    try {
      std::ifstream in(description, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A file that could not be opened leaves the stream neither good nor at its end, and the job
      // is dropped in the handler below.
      if (!in.good() && !in.eof()) throw plat::Exception("cannot read the job's description");
      // The viewer prints on the printer it offered.
      text += "[TolmarPrinterInfo]\nRealPrinterName=" + printer + "\n";
      const uint32_t seq = startShare(0, kJobShare);
      // Served from memory because the text now has the printer's section added; the file on disk
      // stays as it was.
      addEntry(std::make_unique<MemoryFile>(baseName(description), std::move(text)));
      for (size_t i = 1; i < files.size(); i++)
        addEntry(
            std::make_unique<ft::LocalFileProxy>(files[i].c_str(), baseName(files[i]).c_str()));
      markShareEnded();
      // From here the files belong to the share and stay until releaseHistory() or the destructor
      // deletes them.
      files_[seq] = std::move(files);
      owner_.advertiseShare(this);
      owner_.scheduleWriteMsg(&conn_);
      if (owner_.events_) owner_.events_(conn_, {"printer", "sent", std::to_string(seq)});
    } catch (const plat::Exception& e) {
      removeFiles(files);
      if (owner_.events_) owner_.events_(conn_, {"printer", "dropped", description, e.msg()});
      // Each call takes one description off the deque, so a run of failing jobs ends when it is
      // empty.
      next();
    }
  }

  RemotePrinting& owner_;
  rfb::Connection& conn_;
  std::deque<std::string> waiting_;
  std::map<uint32_t, std::vector<std::string>> files_;
};

// A viewer's queue on this computer and the socket its back end hands jobs
// to.
class RemotePrinting::Queue : private io::FdHandler {
 public:
  Queue(RemotePrinting& owner, rfb::Connection& conn, int number)
      : jobs(owner, conn), owner_(owner), conn_(conn) {
    // Process id and viewer number keep names apart: process 812, viewer 3 gives "serve812v3" and
    // "qtmserve-812-3".
    socketName_ = "serve" + std::to_string(::getpid()) + "v" + std::to_string(number);
    queue_ = "qtmserve-" + std::to_string(::getpid()) + "-" + std::to_string(number);
  }
  ~Queue() override {
    // The printer goes before its socket, so the queue does not outlast the place it delivers to.
    // The jobs member is destroyed after this body and deletes the remaining files.
    if (added_) {
      print::AddRemPrinter& queues = print::getAddRemPrinter();
      const bool removed = queues.removePrinter(queue_.c_str());
      tell({"printer", removed ? "removed" : "notRemoved", queue_, hexStatus(queues.status())});
    }
    if (fd_ >= 0) {
      // Unregistered while the descriptor is still open, since its number may be reused as soon as
      // it is closed.
      io::FdManager::current()->setRegistered(this, false);
      ::close(fd_);
      fd_ = -1;
      ::unlink(path_.c_str());
    }
  }

  // The viewer's printer: its queue and socket, once.
  void add(const std::string& name, const std::string& text) {
    // Later offers are ignored once the socket is open, even if adding the printer then failed. A
    // description refused before that point leaves both unset, so another offer can still succeed.
    if (added_ || fd_ >= 0) return;
    PrinterDescription printer;
    try {
      rdr::MemInStream in(text.data(), int32_t(text.size()));
      print::IniParser::parse(in, printer);
    } catch (const plat::Exception& e) {
      tell({"printer", "failed", queue_, e.msg()});
      return;
    }
    const std::string format = printer.format();
    if (format.empty()) {
      tell({"printer", "failed", queue_, "no format the queue takes: " + printer.formats});
      return;
    }
    jobs.printer = printer.printer;
    try {
      // The socket listens before the queue exists, so the first job already finds it.
      listen();
      plat::TempFile ppd("qtmserve");
      const std::string model = ppdText(format, printer.paperSize == "1");
      // The model is read through its path, so buffered bytes must be flushed before addPrinter().
      // The temporary file lives until the end of this block, past that call.
      if (std::fwrite(model.data(), 1, model.size(), ppd.get()) != model.size() ||
          std::fflush(ppd.get()) != 0)
        throw plat::SystemException("writing the queue's model", errno);
      print::AddRemPrinter& queues = print::getAddRemPrinter();
      const std::string uid = std::to_string(::geteuid());
      // The jobs are this desktop's user's: nobody else prints to the viewer.
      const passwd* pw = ::getpwuid(::geteuid());
      if (!pw) throw plat::Exception("printer: no account for this user");
      // The device is the user id and socket name, such as "1000@serve812v3". added_ is set only
      // on success, so the destructor removes only a queue that was made.
      added_ = queues.addPrinter(queue_.c_str(), name.c_str(), ppd.path(),
                                 (uid + "@" + socketName_).c_str(), pw->pw_name, format.c_str());
      tell({"printer", added_ ? "added" : "failed", queue_, hexStatus(queues.status())});
    } catch (const plat::Exception& e) {
      tell({"printer", "failed", queue_, e.msg()});
    }
  }

  Jobs jobs;

 private:
  void tell(const std::vector<std::string>& fields) {
    if (owner_.events_) owner_.events_(conn_, fields);
  }

  void listen() {
    // The back end finds the socket by its name in /tmp, which the launcher
    // claimed for this user.
    path_ =
        os::tmpPipePath(socketName_.c_str(), std::to_string(::geteuid()).c_str(), "print", 0).get();
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // One byte must stay free for the closing zero, which the zeroed structure supplies, as the
    // copy below does not include it.
    if (path_.size() >= sizeof sa.sun_path) throw plat::Exception("printer: socket path too long");
    std::memcpy(sa.sun_path, path_.c_str(), path_.size());
    ::unlink(path_.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(fd, 4) != 0) {
      // Saved first, because close() may overwrite errno.
      const int err = errno;
      if (fd >= 0) ::close(fd);
      throw plat::SystemException("printer: listen", err);
    }
    // Set only once the socket listens; add() and the destructor take a value of 0 or more to mean
    // it is open.
    fd_ = fd;
    io::FdManager::current()->setRegistered(this, true);
    io::FdManager::current()->setInterest(this, true, false);
  }

  // One hand-over: a u32 length, then the description's path.
  void fdReadable() override {
    // The listening socket does not block, so a connection that has already gone just returns
    // here. The accepted one is a blocking socket, hence the poll before each read.
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string got;
    char buf[512];
    // The back end writes it at once and closes; nobody holds the loop long.
    while (got.size() <= 4 + PATH_MAX) {
      pollfd p{c, POLLIN, 0};
      // Waits up to 2 seconds for each piece. A timeout ends the reading, and the length check
      // below decides whether what came is complete.
      if (::poll(&p, 1, 2000) != 1) break;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    ::close(c);
    if (got.size() < 4) return;
    // High byte first. Each byte is made unsigned before widening, or values above 127 would
    // spread their sign bit over the others.
    const uint32_t length = uint32_t(uint8_t(got[0])) << 24 | uint32_t(uint8_t(got[1])) << 16 |
                            uint32_t(uint8_t(got[2])) << 8 | uint8_t(got[3]);
    // The size must match exactly: a length of 26 needs 30 bytes in all. Short, overlong and empty
    // messages are dropped without an event.
    if (got.size() != 4 + size_t(length) || length == 0) return;
    const std::string description = got.substr(4);
    tell({"printer", "job", description});
    jobs.take(description);
  }

  RemotePrinting& owner_;
  rfb::Connection& conn_;
  std::string socketName_, queue_, path_;
  bool added_ = false;
};

RemotePrinting::RemotePrinting(ViewerEvents events) : events_(std::move(events)) {
  setConnectionManager(this);
}

// ended() erases the entry it is given, so the loop finishes. It runs here because the queues'
// destructors still use this object's events.
RemotePrinting::~RemotePrinting() {
  while (!queues_.empty()) ended(*queues_.begin()->first);
  setConnectionManager(nullptr);
}

void RemotePrinting::ended(rfb::Connection& conn) {
  // The connection is removed before its queue is destroyed, because the file-transfer side was
  // handed a pointer to the jobs inside it.
  removeConnection(&conn);
  queues_.erase(&conn);
}

ft::UploadManager* RemotePrinting::getUploadManager(ft::Extension*, rfb::Connection* conn) {
  std::unique_ptr<Queue>& q = queues_[conn];
  // Made on first request. The number only counts up, so a departed viewer's names are not reused,
  // and the pointer returned stays valid while the map changes.
  if (!q) q = std::make_unique<Queue>(*this, *conn, ++count_);
  return &q->jobs;
}

ft::DownloadManager* RemotePrinting::createDownloadManager(ft::Extension*, rfb::Connection* conn) {
  // Ownership passes to the caller, and the object comes back through release() to be deleted.
  return new Offer(*this, conn);
}

void RemotePrinting::release(ft::UploadManager*, ft::DownloadManager* download) {
  // The upload side is the queue's, which goes with the viewer.
  delete download;
}

void RemotePrinting::offered(rfb::Connection& conn, const std::string& name,
                             const std::string& text) {
  // Called only to make sure the queue exists, so the lookup below cannot find a null entry.
  getUploadManager(this, &conn);
  queues_[&conn]->add(name, text);
}

}  // namespace qtmserverdouble
