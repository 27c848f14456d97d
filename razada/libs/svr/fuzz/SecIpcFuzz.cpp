// A "SecIpc" request to the root co-process, then the relayed messages of
// its connection: the input's first message is the "SecIpc" payload, the
// others go under the name it begins with (when it has one). A phase ends,
// is refused or stays open until the co-process goes; none ends it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CoprocessFeed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  svrfuzz::setUpFiles(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> payloads = svrfuzz::messagesOf(data, size);
  if (payloads.empty()) return 0;
  std::vector<std::pair<std::string, std::string>> messages;
  messages.emplace_back("SecIpc", payloads[0]);
  const std::string& first = payloads[0];
  const size_t nameLength = first.empty() ? 0 : static_cast<uint8_t>(first[0]);
  // A name the channel takes for garbage (it closes the connection on one)
  // is never relayed to: the rest is dropped.
  if (nameLength > 0 && first.size() > nameLength && static_cast<int8_t>(first[1]) > 0x40) {
    const std::string name = first.substr(1, nameLength);
    for (size_t i = 1; i < payloads.size(); i++) messages.emplace_back(name, payloads[i]);
  }
  svrfuzz::serve(messages);
  return 0;
}
