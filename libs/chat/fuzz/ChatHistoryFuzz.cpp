// The chat history file ("chat" with its "message" elements) as the
// status-menu process reads it at the chat's first start: a file reads or
// throws, what it gave replays into display commands, and what is saved
// reads back as the same messages.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chat/ChatHistory.h"
#include "plat/Exception.h"
#include "plat/Time.h"

namespace {

struct Sink : chat::ChatRender {
  void setColour(const std::string&, const chat::Colour&) override {}
  void addTime(const std::string& text, const chat::Colour&) override { bytes += text.size(); }
  void addMessage(const std::string& key, const std::string& name, const std::string& text,
                  const chat::Colour&) override {
    bytes += key.size() + name.size() + text.size();
  }
  void beginBatch() override {}
  void endBatch() override {}
  size_t bytes = 0;
};

// A folder of this run's own, gone with the run.
char gFolder[] = "/tmp/qtm-chat-fuzz-XXXXXX";

void removeFolder() {
  for (const char* file : {"/in.xml", "/out.xml"}) ::unlink((std::string(gFolder) + file).c_str());
  ::rmdir(gFolder);
}

const char* folder() {
  static const bool made = [] {
    if (!::mkdtemp(gFolder)) std::abort();
    std::atexit(removeFolder);
    return true;
  }();
  (void)made;
  return gFolder;
}

bool same(const chat::ChatEntry& a, const chat::ChatEntry& b) {
  return a.time == b.time && a.user == b.user && a.endpoint == b.endpoint && a.text == b.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = std::string(folder()) + "/in.xml",
                    out = std::string(folder()) + "/out.xml";
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    std::abort();
  }
  const int64_t now = plat::timeFromUnix(1700000000);
  const chat::ExpiryLimit all{chat::ExpiryLimit::kMessages, int(chat::ChatHistory::kMaxLoaded)};
  for (const chat::ExpiryLimit& limit : {all, chat::ExpiryLimit{chat::ExpiryLimit::kDays, 90},
                                         chat::ExpiryLimit{chat::ExpiryLimit::kMessages, 3}}) {
    chat::ChatHistory history;
    try {
      history.load(in.c_str(), limit, now);
    } catch (const plat::Exception&) {
      continue;
    }
    if (history.entries.size() > chat::ChatHistory::kMaxLoaded) std::abort();
    Sink sink;
    chat::ChatColours colours;
    history.replay(sink, colours);
    // Saved with a limit that keeps every message, and read again.
    history.save(out.c_str(), all, now);
    chat::ChatHistory again;
    again.load(out.c_str(), all, now);
    if (again.entries.size() != history.entries.size()) std::abort();
    for (size_t i = 0; i < history.entries.size(); i++)
      if (!same(again.entries[i], history.entries[i])) std::abort();
  }
  return 0;
}
