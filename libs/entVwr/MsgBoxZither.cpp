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

MsgBoxZither::MsgBoxZither(MsgBoxZitherQueue* queue, cmisc::MsgBoxCallback* callback,
                           const char* text, uint32_t style, const char* title, const char* okText,
                           const char* cancelText)
    : queue_(queue),
      callback_(callback),
      text_(text ? text : ""),
      title_(title ? title : ""),
      style_(style),
      okText_(okText ? okText : ""),
      cancelText_(cancelText ? cancelText : ""),
      hasOk_(okText != nullptr),
      hasCancel_(cancelText != nullptr) {}

MsgBoxZither::~MsgBoxZither() {
  if (queue_) queue_->withdraw(this);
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
  if (queue_) queue_->show(this, V(std::move(data)));
}

void MsgBoxZither::answered(bool yes) {
  vlog.info("Answered %s", yes ? "yes" : "no");
  // The caller may delete this box inside the call.
  if (callback_) callback_->questionAnswered(this, yes);
}

MsgBoxZitherQueue::MsgBoxZitherQueue() {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  callableChannel_ = wrapper.makeCallableChannel(plat::String(MsgBoxZither::kChannel), 0);
  callbackChannel_ = wrapper.makeCallbackChannel(plat::String(MsgBoxZither::kChannel), 0);
  callbackChannel_->addHandler("msgBoxResult", [this](const V& args) {
    if (waiting_.empty()) {
      vlog.error("An answer came with no message box shown");
      return V();
    }
    MsgBoxZither* box = waiting_.front();
    waiting_.pop_front();
    if (!box) {
      vlog.debug("Answer of a withdrawn message box dropped");
      return V();
    }
    box->queue_ = nullptr;
    box->answered(args.getBool());
    return V();
  });
}

MsgBoxZitherQueue::~MsgBoxZitherQueue() {
  for (MsgBoxZither* box : waiting_)
    if (box) box->queue_ = nullptr;
  callableChannel_.reset();
  callbackChannel_.reset();
}

void MsgBoxZitherQueue::show(MsgBoxZither* box, V data) {
  waiting_.push_back(box);
  callableChannel_->invoke("show", std::move(data));
}

void MsgBoxZitherQueue::withdraw(MsgBoxZither* box) {
  for (MsgBoxZither*& b : waiting_)
    if (b == box) b = nullptr;
}

MsgBoxZitherFactory::MsgBoxZitherFactory() = default;

MsgBoxZitherFactory::~MsgBoxZitherFactory() = default;

std::unique_ptr<cmisc::MsgBox> MsgBoxZitherFactory::make(vwr::CSession*,
                                                         cmisc::MsgBoxCallback* callback,
                                                         const char* text, uint32_t style,
                                                         const char* title) {
  if (!queue_) queue_ = std::make_unique<MsgBoxZitherQueue>();
  auto box = std::make_unique<MsgBoxZither>(queue_.get(), callback, text, style, title);
  box->show();
  return box;
}

}  // namespace entVwr
