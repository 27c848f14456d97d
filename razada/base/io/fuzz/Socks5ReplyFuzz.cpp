// The SOCKS 5 reply parsers on arbitrary bytes: the first byte picks the
// sequence of replies expected, as the connector would meet them.
#include <cstddef>
#include <cstdint>

#include "io/ProxyConnector.h"
#include "io/Socks5Connector.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  rdr::MemInStream in(data + 1, static_cast<int32_t>(size - 1));
  const bool auth = data[0] & 1;
  try {
    const uint8_t method = io::socks5::readMethodChoice(in, "proxy");
    if (auth || method == 0x02) io::socks5::readAuthReply(in, "proxy");
    const uint8_t reply = io::socks5::readConnectReply(in, "proxy");
    if (reply) io::socks5::connectReplyReason(reply);
  } catch (const io::ProxyError& e) {
    if (!e.reason()[0]) __builtin_trap();
  } catch (const plat::Exception&) {
  }
  return 0;
}
