#pragma once

#include <memory>

#include "ui/gtk/ClipboardManager.h"
#include "zitherWrapper/CallbackChannelImpl.h"

namespace host {

// Plain text on the desktop's clipboard for the interface ("setText",
// "getText"), through the process's clipboard manager: the web view's own
// clipboard reads need a user gesture, which a paste by shortcut or a copy
// after a channel reply does not have.
class ClipboardPlugin : private ui::ClipboardManager::Callback {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/clipboard";
  static constexpr const char* kName = "ClipboardPlugin";
  // Longer texts are refused rather than put on the desktop's clipboard.
  static constexpr size_t kMaxText = 1 << 20;

  explicit ClipboardPlugin(ztw::BinaryMessenger& messenger);
  ~ClipboardPlugin() override;
  ClipboardPlugin(const ClipboardPlugin&) = delete;
  ClipboardPlugin& operator=(const ClipboardPlugin&) = delete;

 private:
  // Not watching: the interface asks when it pastes.
  void clipboardChanged(int, const char*) override {}

  ui::ClipboardManager manager_;
  std::unique_ptr<ztw::CallbackChannelImpl> channel_;
};

}  // namespace host
