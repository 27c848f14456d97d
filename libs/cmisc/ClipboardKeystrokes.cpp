#include "cmisc/ClipboardKeystrokes.h"

#include <vector>

#include "cmisc/KeystrokeTyping.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSrc.h"
#include "rfb/Keysym.h"
#include "vwr/CSession.h"

namespace cmisc {

namespace {
plat::LogSrc vlog("ClipboardKeystrokes");
}  // namespace

bool ClipboardKeystrokes::isEnabled() const {
  return keystrokesEnabled(*session_, "ClipboardKeystrokesEnable");
}

void ClipboardKeystrokes::send() {
  std::optional<std::string> text = session_->desktop().localClipboardText();
  if (!text || text->empty()) {
    vlog.info("Clipboard is empty");
    return;
  }
  std::vector<uint32_t> keysyms =
      rfb::utf8ToKeysyms(text->data(), text->data() + text->size(), true, true);
  const int limit = session_->config().getIntParam("_MaxClipboardKeystrokesPasteSize")->getInt();
  if (keysyms.size() > size_t(limit)) {
    vlog.info("Clipboard size limited to %d", limit);
    return;
  }
  typeKeysyms(*session_, keysyms);
}

}  // namespace cmisc
