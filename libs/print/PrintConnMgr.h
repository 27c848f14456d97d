#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "ft/Extension.h"
#include "print/PrintDownloadMgr.h"

namespace plat {
class BoolParameter;
}

namespace print {

class PrintIniFile;
class PrinterIniProxy;

// Paper sizes are numbered as the Windows printing interface numbers them.
constexpr uint32_t kUnknownPaperSize = 0xFFFFFFFF;
// The code of a media name such as "A4" (letter case aside), else unknown.
uint32_t paperSizeForMedia(const char* media);
// The first media name of a code, or null.
const char* mediaForPaperSize(uint32_t code);

// What the session's printing module hears of the jobs.
class PrintProgressCallback {
 public:
  virtual ~PrintProgressCallback();
  // False cancels the download.
  virtual bool progress(int percent) = 0;
  // The download of a job ended.
  virtual void done() = 0;
  // Printing a job, or one of its files, failed.
  virtual void failed(const char* message) = 0;
};

// File sharing for printing on one extension: one upload manager for every
// connection, from which the printer description file is offered, and a
// PrintDownloadMgr per connection for the jobs the server sends back.
class PrintConnMgr : public ft::ConnectionManager, public PrintDownloadCallback {
 public:
  explicit PrintConnMgr(ft::Extension* ext);
  ~PrintConnMgr() override;

  ft::UploadManager* getUploadManager(ft::Extension* ext, rfb::Connection* conn) override;
  ft::DownloadManager* createDownloadManager(ft::Extension* ext, rfb::Connection* conn) override;
  void release(ft::UploadManager* upload, ft::DownloadManager* download) override;
  // Nothing to undo on this side (and safe while the manager goes).
  void shareWithdrawn(rfb::Connection* conn, uint32_t seq) override;

  ft::Extension* extension() const { return ext_; }
  ft::UploadManager* uploadManager() const { return upload_.get(); }

 protected:
  ft::Extension* ext_;
  std::unique_ptr<ft::UploadManager> upload_;

 private:
  // Those the extension has not handed back yet: they go with the manager.
  std::set<ft::DownloadManager*> downloads_;
};

// The viewer's half of remote printing: offers the default printer and
// prints the jobs (shares flagged kJobShare) the server sends.
class CPrintConnMgrBase : public PrintConnMgr {
 public:
  static constexpr uint32_t kJobShare = 0x40;
  static constexpr uint32_t kPrinterShare = 0x80;

  CPrintConnMgrBase(ft::Extension* ext, PrintProgressCallback* progress);
  ~CPrintConnMgrBase() override;

  // Offers the default printer; never throws.
  virtual void sharePrinter(bool makeDefault, bool scale) = 0;
  virtual void printShare(const PrintShare& share);

  bool shareProgress(rfb::Connection* conn, const PrintShare& share, uint64_t completed,
                     uint64_t total) override;
  void shareDownloaded(rfb::Connection* conn, uint32_t seq, const PrintShare& share) override;
  void shareFailed(rfb::Connection* conn, uint32_t seq, const PrintShare& share,
                   const char* message) override;

  // The printer description file goes out as a new share on every
  // connection.
  virtual void offerPrinterFile(std::unique_ptr<PrinterIniProxy> file);

  // The best-fitting paper size code for a page in points: the hint when the
  // table holds it, else the row of least excess area that holds the page.
  static uint32_t choosePaperSize(int width, int height, uint32_t hint);

  static plat::BoolParameter& enablePrintDebugParam();

 protected:
  PrintProgressCallback* progress_;
  bool scale_ = false;
};

// Printing through CUPS.
class CPrintConnMgr : public CPrintConnMgrBase {
 public:
  CPrintConnMgr(ft::Extension* ext, PrintProgressCallback* progress);
  ~CPrintConnMgr() override;

  void sharePrinter(bool makeDefault, bool scale) override;
  void printShare(const PrintShare& share) override;
  virtual const char* printFormats() const { return "PDF,PS"; }

  // The queue this session offered, empty before an offer.
  const std::string& offeredPrinter() const { return offeredPrinter_; }
  // The debug file of the last offer: in the user's log folder.
  static std::string debugFilePath();

 protected:
  virtual void printPageImages(const PrintIniFile& job, const PrintShare& share);
  virtual void printFile(const PrintIniFile& job, const char* printer, const char* path,
                         const char* mimeType);

 private:
  void writeDebugFile(const char* printer, const char* media, int width, int height, uint32_t code,
                      const std::string& fileName, const std::string& content);

  std::string offeredPrinter_;
};

}  // namespace print
