#include "entVwr/CModuleZitherToolbar.h"

#include "plat/LogSrc.h"
#include "zitherWrapper/ZitherWrapper.h"
#include "zitherWrapper/multiWindow/MultiWindowManager.h"

namespace entVwr {

namespace {
using V = ztw::DataTypesVariant;
plat::LogSrc vlog("CModuleZitherToolbar");
}  // namespace

CModuleZitherToolbar::CModuleZitherToolbar(vwr::CSession* session)
    : CModule(session), toolbar_(session), f8Menu_(session) {
  ztw::ZitherWrapper& wrapper = ztw::ZitherWrapper::inst();
  itemsCh_ = wrapper.makeMultiWindowCallableChannel(plat::String(kChannel));
  chooseCh_ = wrapper.makeMultiWindowCallbackChannel(plat::String(kChannel));
  chooseCh_->addHandler("choose", [this](const V& arg) {
    // A page that names no item, or one that went or was disabled in the
    // meantime, chooses nothing.
    if (arg.kind() != V::kString || !toolbar_.choose(arg.getString().c_str()))
      vlog.debug("No toolbar item to choose");
    return V();
  });
  toolbar_.setChangeListener([this] { sendItems(); });
  // Ends with the module, so it never reaches a module that went.
  created_ =
      ztw::MultiWindowManager::inst().addWindowCreatedListener([this](int64_t) { sendItems(); });
}

CModuleZitherToolbar::~CModuleZitherToolbar() {
  created_.cancel();
  toolbar_.setChangeListener(nullptr);
  chooseCh_.reset();
  itemsCh_.reset();
}

void CModuleZitherToolbar::sendItems() {
  V::List items;
  for (const cmisc::Toolbar::Item* item : toolbar_.items()) {
    items.emplace_back(
        V::List{V(item->text() ? item->text() : ""), V(item->isEnabled()), V(item->action())});
  }
  itemsCh_->invoke("setItems", V(std::move(items)));
}

}  // namespace entVwr
