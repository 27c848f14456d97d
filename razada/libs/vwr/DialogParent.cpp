#include "vwr/DialogParent.h"

#include <utility>

namespace vwr {

namespace {

DialogParentHook& hook() {
  static DialogParentHook h;
  return h;
}

}  // namespace

void setDialogParentHook(DialogParentHook h) { hook() = std::move(h); }

void* getDialogParent(CSession* session) { return hook() ? hook()(session) : nullptr; }

}  // namespace vwr
