/*
 * Feeds fuzzer bytes, cut at their first NUL, to the path and percent-encoding functions and
 * aborts when a stated property fails, which the fuzzer reports as a crash.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/Exception.h"
#include "plat/PathName.h"
#include "plat/PercentEncoding.h"

// Path cleaning is idempotent and never grows a path by more than three
// bytes; percent encoding round-trips any text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string buf(reinterpret_cast<const char*>(data), size);
  const char* text = buf.c_str();
  // len, not size, is the bound for the checks below, since an input byte of 0 ends the text
  // early.
  size_t len = std::strlen(text);

  plat::String clean = plat::normalisePath(text);
  if (std::strlen(clean.get()) > len + 3) std::abort();
  plat::String again = plat::normalisePath(clean.get());
  if (std::strcmp(again.get(), clean.get()) != 0) std::abort();
  if (std::strstr(clean.get(), "//") || std::strstr(clean.get(), "/./")) std::abort();

  plat::String dir = plat::dirName(text);
  plat::String base = plat::baseName(text, len ? text + len / 2 : nullptr);
  if (!dir.get() || !base.get()) std::abort();
  plat::sanitiseFileName(text, '_');
  plat::reservedDeviceNameLength(text);

  plat::String enc = plat::percentEncode(text);
  plat::String dec = plat::percentDecode(enc.get(), false);
  if (std::strcmp(dec.get(), text) != 0) std::abort();
  // Arbitrary text need not be valid percent encoding, so an exception from the platform's family
  // is an accepted result here.
  try {
    plat::percentDecode(text, true);
  } catch (plat::Exception&) {
  }
  return 0;
}
