#pragma once

#include <cstdint>

#include "plat/Markup.h"

namespace mui {

class MuContainer;
class MuElement;
class MuFrame;
class MuImage;
class MuLayout;
class MuText;

// An information bar: a tinted, bordered frame with a severity icon, a
// message and an optional link of its own. It owns nothing but its frame,
// which it removes from the parent when destroyed.
class MuInfoFrame {
 public:
  // Severities (others show the "notify" icon).
  static constexpr uint32_t kSuccess = 1;
  static constexpr uint32_t kWarning = 2;
  static constexpr uint32_t kError = 3;
  static constexpr uint32_t kLocked = 4;
  static constexpr uint32_t kDefault = 5;
  static constexpr uint32_t kPreference = 6;

  // Built hidden. The bar's own link ("app://infoframe//<name>") goes to
  // callback, which is not owned; links in the message open with the system.
  MuInfoFrame(MuContainer* parent, const char* name, plat::Markup::LinkCallback* callback);
  ~MuInfoFrame();
  MuInfoFrame(const MuInfoFrame&) = delete;
  MuInfoFrame& operator=(const MuInfoFrame&) = delete;

  // The message is markup, so it must be the program's own; a null message
  // hides the bar. The link text is plain text.
  void setMessage(uint32_t severity, const char* markup, const char* linkText);
  // Outside text (a server's reason, a file name), escaped.
  void setMessageText(uint32_t severity, const char* text, const char* linkText);
  void setShown(bool shown);

  static const char* iconName(uint32_t severity);

  MuFrame* frame() const { return frame_; }
  MuImage* icon() const { return icon_; }
  MuText* text() const { return text_; }
  MuText* link() const { return link_; }

 private:
  plat::Markup::LinkCallback* callback_;
  MuContainer* parent_;
  MuFrame* frame_;
  MuLayout* split_;
  MuImage* icon_;
  MuLayout* textLayout_;
  MuText* text_;
  MuElement* linkSpacer_ = nullptr;
  MuText* link_ = nullptr;
};

}  // namespace mui
