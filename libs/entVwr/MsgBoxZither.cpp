#include "entVwr/MsgBoxZither.h"

#include "plat/LogSrc.h"
#include "zitherWrapper/ChannelArgs.h"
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
  if (queue_) queue_->show(this, std::move(data));
}

void MsgBoxZither::answered(bool yes) {
  vlog.info("Answered %s", yes ? "yes" : "no");
  // The caller may delete this box inside the call.
  if (callback_) callback_->questionAnswered(this, yes);
}

MsgBoxZitherQueue::MsgBoxZitherQueue() {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  callbackChannel_ = wrapper.makeCallbackChannel(plat::String(MsgBoxZither::kChannel), 0);
  callbackChannel_->addHandler("msgBoxResult", [this](const V& args) {
    // [id, answer]: a page that answers without the id cannot say which box
    // it showed.
    const V::List& list = ztw::listOf(args, 2);
    const int32_t id = list[0].getInt32();
    const bool yes = list[1].getBool();
    auto it = open_.find(id);
    if (it == open_.end()) {
      vlog.debug("Answer of message box %d dropped: withdrawn or answered", id);
      return V();
    }
    MsgBoxZither* box = it->second.box;
    open_.erase(it);
    box->queue_ = nullptr;
    box->answered(yes);
    return V();
  });
}

MsgBoxZitherQueue::~MsgBoxZitherQueue() {
  for (auto& [id, open] : open_) open.box->queue_ = nullptr;
  open_.clear();
  callbackChannel_.reset();
}

void MsgBoxZitherQueue::show(MsgBoxZither* box, V::Map data) {
  const int32_t id = nextId_++;
  data.emplace(V("id"), V(id));
  auto channel =
      ztw::ZitherWrapper::inst().makeCallableChannel(plat::String(MsgBoxZither::kChannel), 0);
  channel->invokeLasting("show", V(std::move(data)));
  open_[id] = Open{box, std::move(channel)};
}

// Its owner no longer asks (what it said is past): the page takes it away.
void MsgBoxZitherQueue::withdraw(MsgBoxZither* box) {
  std::erase_if(open_, [box](auto& entry) {
    if (entry.second.box != box) return false;
    entry.second.channel->invoke("withdraw", V(entry.first));
    return true;
  });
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
