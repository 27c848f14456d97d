#include "entVwr/MsgBoxZither.h"

#include "plat/LogSrc.h"
#include "zitherWrapper/ZitherWrapper.h"

namespace entVwr {

namespace {

plat::LogSrc vlog("MsgBoxZither");

using V = ztw::DataTypesVariant;

const char* buttonsName(uint32_t style) {
  switch (style & cmisc::MsgBox::kButtonMask) {
    case cmisc::MsgBox::kOkCancel:
      return "okCancel";
    case cmisc::MsgBox::kYesNo:
      return "yesNo";
    default:
      return "ok";
  }
}

V iconName(uint32_t style) {
  switch (style & cmisc::MsgBox::kIconMask) {
    case cmisc::MsgBox::kIconError:
      return V("error");
    case cmisc::MsgBox::kIconQuestion:
      return V("question");
    case cmisc::MsgBox::kIconWarning:
      return V("warning");
    case cmisc::MsgBox::kIconInfo:
      return V("info");
    default:
      return V();
  }
}

}  // namespace

MsgBoxZither::MsgBoxZither(cmisc::MsgBoxCallback* callback, const char* text, uint32_t style,
                           const char* title, const char* okText, const char* cancelText)
    : callback_(callback),
      text_(text ? text : ""),
      title_(title ? title : ""),
      style_(style),
      okText_(okText ? okText : ""),
      cancelText_(cancelText ? cancelText : ""),
      hasOk_(okText != nullptr),
      hasCancel_(cancelText != nullptr) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  callableChannel_ = wrapper.makeCallableChannel(plat::String(kChannel), 0);
  callbackChannel_ = wrapper.makeCallbackChannel(plat::String(kChannel), 0);
  callbackChannel_->addHandler("msgBoxResult", [this](const V& args) {
    bool yes = args.getBool();
    vlog.info("Answered %s", yes ? "yes" : "no");
    // The caller may delete this box inside the call.
    if (callback_) callback_->questionAnswered(this, yes);
    return V();
  });
}

MsgBoxZither::~MsgBoxZither() {
  callableChannel_.reset();
  callbackChannel_.reset();
}

void MsgBoxZither::show() {
  V::Map data;
  data.emplace(V("msg"), V(text_));
  data.emplace(V("title"), V(title_));
  data.emplace(V("icon"), iconName(style_));
  data.emplace(V("buttons"), V(buttonsName(style_)));
  data.emplace(V("defaultSecond"), V((style_ & kDefaultSecond) != 0));
  data.emplace(V("okText"), hasOk_ ? V(okText_) : V());
  data.emplace(V("cancelText"), hasCancel_ ? V(cancelText_) : V());
  callableChannel_->invoke("show", V(std::move(data)));
}

std::unique_ptr<cmisc::MsgBox> MsgBoxZitherFactory::make(vwr::CSession*,
                                                         cmisc::MsgBoxCallback* callback,
                                                         const char* text, uint32_t style,
                                                         const char* title) {
  auto box = std::make_unique<MsgBoxZither>(callback, text, style, title);
  box->show();
  return box;
}

}  // namespace entVwr
