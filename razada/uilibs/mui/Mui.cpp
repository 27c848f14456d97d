#include "mui/Mui.h"

#include <algorithm>

#include "mui/MuElement.h"
#include "mui/MuiStrings.h"
#include "plat/Assert.h"
#include "plat/ConfigParameter.h"
#include "plat/DisplayParams.h"

namespace mui {

namespace {

Mui* gInstance = nullptr;
int32_t gNextDialog = 0;

plat::BoolParameter gDebugLayout("_DebugLayout", "", false);

[[maybe_unused]] const bool gRegistered = (registerMessages(), true);

}  // namespace

int32_t Mui::units_[kMetricCount] = {16, 8, 16, 16, 48, 136, 32, 40};
int32_t Mui::pixels_[kMetricCount] = {};

int32_t unitsToPixels(int32_t units) {
  int64_t p = int64_t(units) * int32_t(plat::ppmm);
  return int32_t(p >= 0 ? (p + 4) / 8 : (p - 4) / 8);
}

Mui::Mui() { setMetrics(units_); }

Mui::~Mui() {
  dialogs_.clear();
  globalObservers_.clear();
}

void Mui::setInstance(Mui* toolkit) {
  Mui* mui_ = toolkit;
  PLAT_ASSERT(mui_);
  gInstance = toolkit;
}

Mui& Mui::inst() {
  Mui* mui = gInstance;
  PLAT_ASSERT(mui);
  return *mui;
}

bool Mui::installed() { return gInstance != nullptr; }

void Mui::setMetrics(const int32_t (&units)[kMetricCount]) {
  for (int i = 0; i < kMetricCount; ++i) {
    units_[i] = units[i];
    pixels_[i] = unitsToPixels(units[i]);
  }
}

void Mui::registerDialog(MuElement* dialog, bool add) {
  if (add) {
    dialogs_.emplace(gNextDialog++, dialog);
  } else {
    auto it = std::find_if(dialogs_.begin(), dialogs_.end(),
                           [dialog](const auto& e) { return e.second == dialog; });
    if (it != dialogs_.end()) dialogs_.erase(it);
  }
  for (MuObserver* o : globalObservers_) dialog->setObserver(o, add);
}

void Mui::addGlobalObserver(MuObserver* observer, bool add) {
  for (auto& [number, dialog] : dialogs_) dialog->setObserver(observer, add);
  if (add)
    globalObservers_.push_back(observer);
  else
    std::erase(globalObservers_, observer);
}

DialogRegistration::DialogRegistration(MuElement* dialog) : dialog_(dialog) {
  Mui::inst().registerDialog(dialog_, true);
}

DialogRegistration::~DialogRegistration() {
  if (Mui::installed()) Mui::inst().registerDialog(dialog_, false);
}

void Mui::replaceUnits(std::initializer_list<std::pair<int, int32_t>> changes) {
  int32_t units[kMetricCount];
  for (int i = 0; i < kMetricCount; ++i) units[i] = units_[i];
  for (auto [index, value] : changes) units[index] = value;
  setMetrics(units);
}

MuiHeadless::MuiHeadless() {
  replaceUnits({{kMetricSpacing, 20},
                {kMetricDialogMargin, 32},
                {kMetricFrameMargin, 24},
                {kMetricIndent, 38}});
}

}  // namespace mui
