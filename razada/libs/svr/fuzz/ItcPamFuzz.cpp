// The interactive-text requests to the root co-process: each message's
// first byte picks "ItcPamBegin", "ItcPamContinue" or "ItcPamEnd" and the
// rest is its payload. Each is answered (but "ItcPamEnd") or refused for its
// session alone and the co-process serves on. A whole "ItcPamBegin" reaches
// the blocklist and then fails for want of qtmpamhelper beside this program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "CoprocessFeed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  svrfuzz::setUpFiles(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"ItcPamBegin", "ItcPamContinue", "ItcPamEnd"};
  std::vector<std::pair<std::string, std::string>> messages;
  for (std::string& m : svrfuzz::messagesOf(data, size)) {
    if (m.empty()) continue;
    messages.emplace_back(kNames[uint8_t(m[0]) % 3], m.substr(1));
  }
  svrfuzz::serve(messages);
  return 0;
}
