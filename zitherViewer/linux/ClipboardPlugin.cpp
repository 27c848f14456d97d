/*
 * Serves the interface's clipboard calls through two channel handlers over one clipboard manager.
 */
#include "ClipboardPlugin.h"

#include "HostChannel.h"
#include "plat/Exception.h"

namespace host {

ClipboardPlugin::ClipboardPlugin(ztw::BinaryMessenger& messenger)
    : manager_(this, false), channel_(makeHostChannel(kChannel, messenger)) {
  channel_->addHandler("setText", [this](const ztw::DataTypesVariant& args) {
    plat::String text = stringArg(args, "text");
    // Checked before the cast below: 1048576 still passes and fits an int, 1048577 throws.
    if (text.length() > kMaxText) throw plat::Exception("The text is too long for the clipboard");
    manager_.setText(static_cast<int>(text.length()), text.c_str());
    return ztw::DataTypesVariant(true);
  });
  channel_->addHandler("getText", [this](const ztw::DataTypesVariant&) {
    std::optional<std::string> text = manager_.getText();
    // Having no text gives an empty variant rather than an empty string.
    return text ? ztw::DataTypesVariant(text->c_str()) : ztw::DataTypesVariant();
  });
}

ClipboardPlugin::~ClipboardPlugin() = default;

}  // namespace host
