#include "print/PrintConnMgr.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "ft/UploadManager.h"
#include "os/HostInfo.h"
#include "plat/ConfigParameter.h"
#include "plat/DString.h"
#include "plat/File.h"
#include "plat/FilePtr.h"
#include "plat/LogDestFile.h"
#include "plat/LogSrc.h"
#include "plat/MBuf.h"
#include "plat/PathName.h"
#include "plat/TransactedFile.h"
#include "print/Cups.h"
#include "print/PrintIniFile.h"
#include "print/PrinterIniProxy.h"

namespace print {

namespace {

plat::LogSrc baseLog("CPrintConnMgrBase");
plat::LogSrc vlog("CPrintConnMgr");

plat::BoolParameter gEnablePrintDebug(
    "_EnablePrintDebug", "Save files associated with currently shared printer and printer job.",
    false, true);

using ull = unsigned long long;

struct PaperRow {
  uint32_t code;
  int width;
  int height;
};

// In search order; points.
constexpr PaperRow kBestFit[] = {
    {27, 312, 624},  {31, 323, 459}, {11, 420, 595}, {28, 459, 649},
    {13, 516, 729},  {10, 538, 781}, {2, 552, 730},  {9, 595, 842},
    {1, 612, 792},   {5, 612, 1008}, {30, 649, 918}, {42, 709, 1001},
    {12, 729, 1032}, {3, 792, 1224}, {8, 842, 1191}, {4, 1224, 792},
};

struct MediaName {
  uint32_t code;
  const char* name;
};

// The first name of each code is its own.
constexpr MediaName kMedia[] = {
    {1, "Letter"},
    {1, "Letter.Transverse"},
    {1, "Note"},
    {1, "na_letter_8.5x11in"},
    {2, "LetterSmall"},
    {3, "Tabloid"},
    {4, "Ledger"},
    {4, "na_ledger_11x17in"},
    {5, "Legal"},
    {5, "na_legal_8.5x14in"},
    {8, "A3"},
    {8, "A3.Transverse"},
    {8, "iso_a3_297x420mm"},
    {9, "A4"},
    {9, "A4.Transverse"},
    {10, "A4Small"},
    {10, "iso_a4_210x297mm"},
    {11, "A5"},
    {11, "A5.Transverse"},
    {11, "iso_a5_148x210mm"},
    {12, "JISB4"},
    {12, "B4"},
    {12, "jis_b4_257x364mm"},
    {13, "JISB5"},
    {13, "B5"},
    {13, "B5.Transverse"},
    {13, "jis_b5_182x257mm"},
    {27, "DL"},
    {27, "EnvDL"},
    {27, "EnvPRC5"},
    {27, "iso_dl_110x220mm"},
    {28, "C5"},
    {28, "EnvC5"},
    {28, "iso_c5_162x229mm"},
    {30, "C4"},
    {30, "EnvC4"},
    {30, "EnvPRC9"},
    {30, "iso_c4_229x324mm"},
    {31, "C6"},
    {31, "EnvC6"},
    {31, "iso_c6_114x162mm"},
    {42, "ISOB4"},
    {42, "EnvISOB4"},
    {42, "iso_b4_250x353mm"},
};

// The library's own lookup compares names without regard to case as well.
const char* destOption(const cups_dest_t& dest, const char* name) {
  for (int i = 0; i < dest.num_options; i++)
    if (dest.options[i].name && ::strcasecmp(dest.options[i].name, name) == 0)
      return dest.options[i].value;
  return nullptr;
}

std::string exceptionText(const plat::Exception& e) {
  char buf[plat::Exception::kMsgSize];
  return plat::exceptionText(buf, e, e.msg());
}

}  // namespace

uint32_t paperSizeForMedia(const char* media) {
  if (!media) return kUnknownPaperSize;
  for (const MediaName& m : kMedia)
    if (::strcasecmp(m.name, media) == 0) return m.code;
  return kUnknownPaperSize;
}

const char* mediaForPaperSize(uint32_t code) {
  for (const MediaName& m : kMedia)
    if (m.code == code) return m.name;
  return nullptr;
}

PrintProgressCallback::~PrintProgressCallback() = default;

// PrintConnMgr

PrintConnMgr::PrintConnMgr(ft::Extension* ext)
    : ext_(ext), upload_(std::make_unique<ft::UploadManager>(ext)) {
  ext_->setConnectionManager(this);
}

PrintConnMgr::~PrintConnMgr() {
  // Unregistered first: the extension stops using the managers it holds.
  ext_->setConnectionManager(nullptr);
  for (ft::DownloadManager* dm : downloads_) delete dm;
}

ft::UploadManager* PrintConnMgr::getUploadManager(ft::Extension*, rfb::Connection*) {
  return upload_.get();
}

ft::DownloadManager* PrintConnMgr::createDownloadManager(ft::Extension* ext,
                                                         rfb::Connection* conn) {
  auto* dm = new PrintDownloadMgr(ext, conn, this);
  downloads_.insert(dm);
  return dm;
}

void PrintConnMgr::release(ft::UploadManager*, ft::DownloadManager* download) {
  if (downloads_.erase(download)) delete download;
}

void PrintConnMgr::shareWithdrawn(rfb::Connection*, uint32_t) {}

// CPrintConnMgrBase

CPrintConnMgrBase::CPrintConnMgrBase(ft::Extension* ext, PrintProgressCallback* progress)
    : PrintConnMgr(ext), progress_(progress) {}

CPrintConnMgrBase::~CPrintConnMgrBase() = default;

plat::BoolParameter& CPrintConnMgrBase::enablePrintDebugParam() { return gEnablePrintDebug; }

void CPrintConnMgrBase::printShare(const PrintShare&) {}

bool CPrintConnMgrBase::shareProgress(rfb::Connection*, const PrintShare& share, uint64_t completed,
                                      uint64_t total) {
  const uint64_t percent = total ? completed * 100 / total : 0;
  baseLog.debug("share progress %3d%% (%llu/%llu)", static_cast<int>(percent),
                static_cast<ull>(completed), static_cast<ull>(total));
  // A printer description sent back by the peer is no job.
  if (!(share.flags & kJobShare) || !progress_) return true;
  return progress_->progress(static_cast<int>(percent));
}

void CPrintConnMgrBase::shareDownloaded(rfb::Connection*, uint32_t seq, const PrintShare& share) {
  baseLog.debug("share(%p) downloaded seq(%u)", static_cast<const void*>(&share), seq);
  if (!(share.flags & kJobShare)) return;
  if (progress_) progress_->done();
  printShare(share);
}

void CPrintConnMgrBase::shareFailed(rfb::Connection* conn, uint32_t seq, const PrintShare& share,
                                    const char* message) {
  if (!(share.flags & kJobShare) || !progress_) return;
  // A list refused while another job downloads leaves that job's progress.
  auto* dm = dynamic_cast<PrintDownloadMgr*>(ext_->getDownloadManager(conn));
  if (!dm || dm->currentShare() == seq ||
      dm->downloadState() != PrintDownloadMgr::State::Downloading)
    progress_->done();
  progress_->failed(message);
}

void CPrintConnMgrBase::offerPrinterFile(std::unique_ptr<PrinterIniProxy> file) {
  upload_->startShare(0, kPrinterShare);
  upload_->addEntry(std::move(file));
  upload_->markShareEnded();
  ext_->advertiseShare(upload_.get());
}

uint32_t CPrintConnMgrBase::choosePaperSize(int width, int height, uint32_t hint) {
  uint32_t best = kUnknownPaperSize;
  int64_t bestExcess = 0x7FFFFFFF;
  const int64_t area = int64_t(width) * height;
  for (const PaperRow& row : kBestFit) {
    if (row.code == hint) return hint;
    if (row.width < width || row.height < height) continue;
    const int64_t excess = int64_t(row.width) * row.height - area;
    if (excess < bestExcess) {
      bestExcess = excess;
      best = row.code;
    }
  }
  return best;
}

// CPrintConnMgr

CPrintConnMgr::CPrintConnMgr(ft::Extension* ext, PrintProgressCallback* progress)
    : CPrintConnMgrBase(ext, progress) {
  try {
    cups::installPasswordCallback();
  } catch (const plat::Exception& e) {
    vlog.debug("%s", e.msg());
    vlog.info("CUPS not found - print functionality will be disabled");
  }
}

CPrintConnMgr::~CPrintConnMgr() = default;

void CPrintConnMgr::sharePrinter(bool makeDefault, bool scale) {
  scale_ = scale;
  try {
    cups::Dests dests;
    const std::optional<std::string> name = dests.defaultOrFirstName();
    cups_dest_t* dest = name ? dests.find(name->c_str()) : nullptr;
    if (!dest) throw plat::Exception("Getting default printer failed");
    vlog.debug("Default printer is '%s'", name->c_str());

    const char* media = destOption(*dest, "media");
    int width = 0;
    int height = 0;
    uint32_t code = kUnknownPaperSize;
    if (!media) {
      vlog.debug("Failed to get default paper size");
    } else {
      try {
        cups::Ppd ppd(name->c_str());
        width = static_cast<int>(ppd.pageWidth(media) + 0.5);
        height = static_cast<int>(ppd.pageLength(media) + 0.5);
        const uint32_t hint = paperSizeForMedia(media);
        if (width != 0 && height != 0) {
          code = choosePaperSize(width, height, hint);
          if (code == kUnknownPaperSize)
            vlog.debug("choosePaperSize failed for width=%d, height=%d, hint=%d", width, height,
                       static_cast<int>(hint));
        } else if (static_cast<int32_t>(hint) < 1) {
          vlog.debug("PPD size lookup failed for size '%s'", media);
        } else {
          vlog.debug("Fallback to using hint=%d", static_cast<int>(hint));
          code = hint;
        }
      } catch (const cups::PrintFailed& e) {
        vlog.error("%s", e.msg());
        code = kUnknownPaperSize;
      }
    }

    const char* info = destOption(*dest, "printer-info");
    auto file = std::make_unique<PrinterIniProxy>(info && *info ? info : name->c_str(),
                                                  printFormats(), makeDefault, code, name->c_str());
    const std::string fileName = file->name.c_str();
    const std::string content = file->content();
    offerPrinterFile(std::move(file));
    offeredPrinter_ = *name;

    if (gEnablePrintDebug) {
      try {
        writeDebugFile(name->c_str(), media, width, height, code, fileName, content);
      } catch (const plat::Exception& e) {
        vlog.error("%s", e.msg());
      }
    }
  } catch (const plat::Exception& e) {
    vlog.info("%s", e.msg());
  }
}

std::string CPrintConnMgr::debugFilePath() {
  plat::String log = plat::logFilePath(false);
  plat::String dir = plat::dirName(log.get());
  plat::String path = plat::joinPath(dir.get(), "tolmarprint_sharedprinter_debug.txt");
  return path.get() ? path.get() : "";
}

void CPrintConnMgr::writeDebugFile(const char* printer, const char* media, int width, int height,
                                   uint32_t code, const std::string& fileName,
                                   const std::string& content) {
  const std::string path = debugFilePath();
  vlog.debug("DEBUG: Save printer details '%s'", path.c_str());
  plat::String dir = plat::dirName(path.c_str());
  plat::mkDirs(dir.get(), true);
  plat::DString text;
  plat::String os = os::getOsVersionText();
  text.appendf("Platform: %s\n", os.get() ? os.get() : "");
  text.appendf("Printer name: %s\n", fileName.c_str());
  text.appendf("Paper size: %s, %d x %d\n", media ? media : "(none)", width, height);
  text.appendf("Size code: %d\n", static_cast<int>(code));
  text.appendf("\n-------------- INI FILE --------------\n\n%s\n", content.c_str());
  try {
    cups::Ppd ppd(printer);
    plat::FilePtr in(ppd.path(), plat::FilePtr::kRead);
    plat::MBuf bytes;
    in.readAll(bytes, 16 << 20);
    text.append("\n-------------- PPD FILE --------------\n\n");
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const plat::Exception&) {
    // The description is a bonus.
  }
  // Created afresh, owner-only, never through a link someone left there.
  plat::TransactedFile out(path.c_str(), plat::FilePtr::kPrivate);
  if (text.length() > 0 && std::fwrite(text.get(), 1, static_cast<size_t>(text.length()),
                                       out.get()) != static_cast<size_t>(text.length()))
    throw plat::SystemException("Writing the print debug file", errno);
  out.commit();
}

void CPrintConnMgr::printShare(const PrintShare& share) {
  if (share.entries.empty()) return;
  try {
    PrintIniFile job(share.entries[0].path());
    const char* format = job.format();
    // A job may print only where this session offered to print.
    if (offeredPrinter_.empty()) throw plat::Exception("No printer was offered for print jobs");
    const std::string& named = job.realPrinterName();
    if (!named.empty() && ::strcasecmp(named.c_str(), offeredPrinter_.c_str()) != 0)
      throw plat::ExceptionFmt("The job names the printer '%s', which this session did not offer",
                               named.c_str());
    const char* printer = offeredPrinter_.c_str();
    if (format && std::strcmp(format, "ZRLE") == 0) {
      printPageImages(job, share);
      return;
    }
    const char* mime = nullptr;
    if (format && std::strcmp(format, "PDF") == 0) {
      mime = "application/pdf";
    } else if (format && std::strcmp(format, "PS") == 0) {
      mime = "application/postscript";
    } else {
      vlog.error("Unknown format %s, passing without MIME type", format ? format : "(none)");
    }
    for (size_t i = 1; i < share.entries.size(); i++) {
      const char* path = share.entries[i].path();
      if (!path) throw plat::ExceptionFmt("%s was not downloaded", share.entries[i].name.c_str());
      printFile(job, printer, path, mime);
    }
  } catch (const plat::Exception& e) {
    vlog.error("%s", exceptionText(e).c_str());
    if (progress_) progress_->failed(e.msg());
  }
}

void CPrintConnMgr::printPageImages(const PrintIniFile&, const PrintShare&) {
  vlog.error("Unsupported format ZRLE");
}

void CPrintConnMgr::printFile(const PrintIniFile& job, const char* printer, const char* path,
                              const char* mimeType) {
  vlog.info("Print %s (%s) to %s, type %s", path, job.documentName().c_str(), printer,
            mimeType ? mimeType : "(none)");
  try {
    cups::printFile(printer, path, job.documentName().c_str(), mimeType, scale_);
  } catch (const cups::PrintFailed& e) {
    vlog.error("%s", exceptionText(e).c_str());
    if (progress_) progress_->failed(e.msg());
  }
}

}  // namespace print
