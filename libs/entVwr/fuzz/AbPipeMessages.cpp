// The payloads of the address-book pipe's messages, one after another, as
// the address book reads them; the first byte of each picks it: a text8
// ("child", "signInAndConnect"), an "ssoUri", or a display the pipe is named
// after. Each read is refused with plat::Exception or, written back, reads
// again to the same text; a pipe name stays short and of plain characters.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entVwr/AbComms.h"
#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"

namespace {

void text8(rdr::InStream& in) {
  const plat::String text = entVwr::readText8(in);
  rdr::MemOutStream out;
  entVwr::writeText8(out, text.get());
  rdr::MemInStream again(out.data(), out.length());
  if (std::strcmp(entVwr::readText8(again).get(), text.get() ? text.get() : "") || !again.atEnd())
    std::abort();
}

void ssoUri(rdr::InStream& in) {
  const plat::SecureString uri = entVwr::readSsoUri(in);
  const char* text = uri.get() ? uri.get() : "";
  if (std::strlen(text) > entVwr::kSsoUriMax) std::abort();
  rdr::MemOutStream out;
  entVwr::writeSsoUri(out, text);
  rdr::MemInStream again(out.data(), out.length());
  if (std::strcmp(entVwr::readSsoUri(again).get(), text) || !again.atEnd()) std::abort();
  entVwr::isSsoRedirect(text);
}

void pipeName(rdr::InStream& in) {
  const plat::String display = entVwr::readText8(in);
  const std::string name = entVwr::abCommsName(display.get());
  const size_t prefix = std::strlen(entVwr::kAbCommsName);
  if (name.compare(0, prefix, entVwr::kAbCommsName) || name.size() > prefix + 1 + 32) std::abort();
  for (size_t i = prefix + 1; i < name.size(); i++)
    if (!std::isalnum(static_cast<unsigned char>(name[i])) && name[i] != '_') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    while (!in.atEnd()) {
      switch (in.readU8() % 3) {
        case 0:
          text8(in);
          break;
        case 1:
          ssoUri(in);
          break;
        default:
          pipeName(in);
      }
    }
  } catch (const plat::Exception&) {
  }
  return 0;
}
