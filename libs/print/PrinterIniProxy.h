#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ft/FileMetadata.h"
#include "plat/String.h"

namespace print {

// The name under which a printer is shared: the translated
// "<description> via Tolmar from <host>", with every "/" made "-" since a
// queue name cannot hold one.
plat::String suggestedPrinterName(const char* description, const char* hostName);

// The printer description file a session shares to offer its printer: the job
// formats it accepts, whether the server is to make it its default printer,
// the paper size and the viewer's own queue. Named after the suggested
// printer name; its content is fixed at construction.
class PrinterIniProxy : public ft::FileProxy {
 public:
  static constexpr uint32_t kUnknownPaperSize = 0xFFFFFFFF;

  // The local host name comes from the system.
  PrinterIniProxy(const char* description, const char* formats, bool makeDefault,
                  uint32_t paperSizeCode, const char* realPrinterName);
  PrinterIniProxy(const char* description, const char* formats, bool makeDefault,
                  uint32_t paperSizeCode, const char* realPrinterName, const char* hostName);
  ~PrinterIniProxy() override;

  // A stream over the content from start; it must not outlive the proxy. A
  // start past the end is refused with plat::AssertionFail.
  std::unique_ptr<rdr::InStream> open(uint64_t start, rfb::Connection* conn,
                                      ft::UploadManager* manager) override;
  const std::string& content() const { return content_; }

 private:
  std::string content_;
};

}  // namespace print
