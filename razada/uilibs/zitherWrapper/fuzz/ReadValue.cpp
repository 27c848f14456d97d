// Channel messages from the page: values decode or fail with an exception,
// what decodes encodes back to bytes that decode to the same values, and a
// callback channel answers every message exactly once.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plat/Exception.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "zitherWrapper/CallbackChannelImpl.h"
#include "zitherWrapper/StandardCodecSerializer.h"
#include "zitherWrapper/ZitherWrapperImpl.h"

namespace {

using ztw::DataTypesVariant;

class OneChannelMessenger : public ztw::BinaryMessenger {
 public:
  void send(const char*, const uint8_t*, size_t) override {}
  void setMessageHandler(const char*, ztw::MessageHandler h) override { handler = std::move(h); }
  ztw::MessageHandler handler;
};

bool decodeAll(const uint8_t* data, size_t size, DataTypesVariant::List& out) {
  rdr::MemInStream in(data, static_cast<int32_t>(size));
  try {
    do {
      out.push_back(ztw::StandardCodecSerializer::GetInstance().ReadValue(in));
    } while (!in.atEnd());
  } catch (const plat::Exception&) {
    return false;
  }
  return true;
}

std::vector<uint8_t> encodeAll(const DataTypesVariant::List& values) {
  rdr::MemOutStream out;
  for (const auto& v : values) ztw::StandardCodecSerializer::GetInstance().WriteValue(v, out);
  return std::vector<uint8_t>(out.data(), out.data() + out.length());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unknown type bytes are common in random input; their report would bury
  // the fuzzer's own output.
  ztw::StandardCodecSerializer::setUnknownTypeReportForTest([](uint8_t) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DataTypesVariant::List values;
  if (decodeAll(data, size, values)) {
    std::vector<uint8_t> once = encodeAll(values);
    DataTypesVariant::List again;
    if (!decodeAll(once.data(), once.size(), again) || again.size() != values.size()) abort();
    for (size_t i = 0; i < values.size(); i++)
      if (!(again[i] == values[i])) abort();
    if (encodeAll(again) != once) abort();
  }

  OneChannelMessenger messenger;
  ztw::ZitherWrapperImpl wrapper(&messenger, nullptr);
  auto channel = wrapper.makeCallbackChannel(plat::String("fuzz"), 0);
  channel->addHandler("m", [](const DataTypesVariant& args) { return args; });
  int replies = 0;
  messenger.handler(data, size, [&replies](const uint8_t*, size_t) { replies++; });
  if (replies != 1) abort();
  return 0;
}
