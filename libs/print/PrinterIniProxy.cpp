/*
 * Builds the short ini text that describes a shared printer and serves it from memory. The
 * constructors set the text, name and size once, and open() then hands out streams over that same
 * text, from any offset up to its end. The shared name is a translated text, so a file-scope
 * object registers the module's texts during static initialisation.
 */
#include "print/PrinterIniProxy.h"

#include <algorithm>
#include <cstring>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "os/HostInfo.h"
#include "plat/Assert.h"
#include "plat/DString.h"
#include "print/PrintStrings.h"
#include "rdr/MemInStream.h"

namespace print {

namespace {

RegisterStrings gRegister;

}  // namespace

plat::String suggestedPrinterName(const char* description, const char* hostName) {
  loc::FmtArgs args(description, hostName);
  plat::String name;
  loc::formatArgs(name, LOC_RAW("print_suggested_printer_name"), args.head());
  // Runs over the whole translated name, so a slash in any part of it is replaced, as "A4/A3"
  // becomes "A4-A3". A name without a buffer is left as it is.
  if (char* p = name.buf()) std::replace(p, p + std::strlen(p), '/', '-');
  return name;
}

PrinterIniProxy::PrinterIniProxy(const char* description, const char* formats, bool makeDefault,
                                 uint32_t paperSizeCode, const char* realPrinterName)
    : PrinterIniProxy(description, formats, makeDefault, paperSizeCode, realPrinterName,
                      os::getLocalHostName().get()) {}

PrinterIniProxy::PrinterIniProxy(const char* description, const char* formats, bool makeDefault,
                                 uint32_t paperSizeCode, const char* realPrinterName,
                                 const char* hostName) {
  plat::DString text;
  text.appendf("[TolmarPrinting]\nVersion=1.0\n[PrintSettings]\nPrintFormats=%s\nMakeDefault=%d\n",
               formats ? formats : "", makeDefault ? 1 : 0);
  // An unknown size leaves the line out altogether, while code 9 gives "PaperSize=9".
  if (paperSizeCode != kUnknownPaperSize) text.appendf("PaperSize=%u\n", paperSizeCode);
  text.appendf("[TolmarPrinterInfo]\nRealPrinterName=%s\n", realPrinterName ? realPrinterName : "");
  content_.assign(text.get() ? text.get() : "", static_cast<size_t>(text.length()));
  name = suggestedPrinterName(description, hostName);
  // Taken after the text is complete, since open() checks offsets against it.
  size = content_.size();
}

PrinterIniProxy::~PrinterIniProxy() = default;

std::unique_ptr<rdr::InStream> PrinterIniProxy::open(uint64_t start, rfb::Connection*,
                                                     ft::UploadManager*) {
  // The offset is the peer's: refused, not fatal.
  PLAT_ASSERT_THROW(start <= size);
  auto in = std::make_unique<rdr::MemInStream>(content_.data(), content_.data() + content_.size());
  // A start equal to size passes the check and gives a stream already at its end.
  in->skip(static_cast<int32_t>(start));
  return in;
}

}  // namespace print
