#include "mui/MuObserver.h"

#include "mui/MuElement.h"

namespace mui {

void MuObserver::notify(MuElement* source, uint32_t kind) {
  switch (kind) {
    case kEventChanged:
      onChange(source);
      break;
    case kEventActivated:
      onActivate(source);
      break;
    case kEventDialogClosed:
      onDialogClosed(source->root());
      break;
    case kEventDialogLaidOut:
      onDialogLaidOut(source->root());
      break;
    default:
      break;
  }
}

ScopedObserver::ScopedObserver(MuElement* element, MuObserver* observer)
    : element_(element), observer_(observer) {
  element_->setObserver(observer_, true);
}

ScopedObserver::~ScopedObserver() { element_->setObserver(observer_, false); }

}  // namespace mui
