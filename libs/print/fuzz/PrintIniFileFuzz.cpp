// A print job's description as the server sends it: read whole, or refused
// with an exception; what was read is then asked for everything it holds.
#include <cstddef>
#include <cstdint>

#include "plat/Exception.h"
#include "print/PrintIniFile.h"
#include "rdr/MemInStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    print::PrintIniFile job(in);
    size_t total =
        job.documentName().size() + job.deviceName().size() + job.realPrinterName().size();
    if (const char* format = job.format()) total += job.files(format).size();
    for (const char* section : {"ZRLE", "PDF", "PS", ""})
      for (const std::string& f : job.files(section)) total += f.size();
    (void)total;
  } catch (const plat::Exception&) {
  }
  return 0;
}
