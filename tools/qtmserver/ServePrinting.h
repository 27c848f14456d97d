#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DoubleScript.h"
#include "ServeExtensions.h"
#include "ft/Extension.h"

namespace rfb {
class Connection;
}

namespace qtmserverdouble {

// Remote printing for the serve role ("-printing"): a viewer that offers its
// printer (on "Printing", a share flagged 0x80 holding its printer
// description) gets a CUPS queue of its own here, through the root
// co-process (or CUPS itself as root), whose back end qtm hands each job's
// description to a socket of the viewer's. Each job goes to that viewer
// alone as a share flagged 0x40: the job's description naming the viewer's
// printer, then the job's files, which are removed once the viewer has
// released the share. The queue goes with the viewer. Told as "printer
// added|failed <queue> <status>", "printer job <description>", "printer
// sent <share>", "printer released <share>", "printer removed <queue>".
class RemotePrinting : public ft::Extension, private ft::ConnectionManager {
 public:
  static constexpr const char* kName = "Printing";

  explicit RemotePrinting(ViewerEvents events);
  ~RemotePrinting() override;

  const char* name() const override { return kName; }
  bool isTransferAllowed(rfb::Connection*) override { return true; }
  bool wantsCompression(rfb::Connection*) override { return true; }
  // The viewer has gone: its queue and socket go too.
  void ended(rfb::Connection& conn);

 private:
  class Offer;
  class Jobs;
  class Queue;

  ft::UploadManager* getUploadManager(ft::Extension* ext, rfb::Connection* conn) override;
  ft::DownloadManager* createDownloadManager(ft::Extension* ext, rfb::Connection* conn) override;
  void release(ft::UploadManager* upload, ft::DownloadManager* download) override;

  // The viewer's printer description came whole.
  void offered(rfb::Connection& conn, const std::string& name, const std::string& text);

  ViewerEvents events_;
  std::map<rfb::Connection*, std::unique_ptr<Queue>> queues_;
  int count_ = 0;
};

}  // namespace qtmserverdouble
