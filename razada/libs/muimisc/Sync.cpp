#include "muimisc/Sync.h"

#include <cstring>

#include "mui/MuCheck.h"
#include "mui/MuChoice.h"
#include "mui/MuEdit.h"
#include "mui/MuLayout.h"
#include "mui/MuSlider.h"
#include "muimisc/ConfigSection.h"
#include "muimisc/SyncMgr.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/ObfPasswd.h"

namespace muimisc {

Sync::Sync(SyncMgr* manager, mui::MuElement* control, const char* name)
    : manager_(manager), control_(control) {
  if (manager_ && control_) manager_->add(this, true);
  addParam(name);
}

Sync::~Sync() {
  if (manager_ && control_) manager_->add(this, false);
}

void Sync::addParam(const char* name) {
  if (name) names_.emplace_back(name);
}

void Sync::setControl(mui::MuElement* control) {
  control_ = control;
  if (manager_ && control_) manager_->add(this, true);
}

plat::ConfigParameter* Sync::param(size_t index) const {
  return manager_->configuration()->get(names_[index].get());
}

bool Sync::isLocked() {
  if (!manager_) return false;
  for (size_t i = 0; i < names_.size(); ++i)
    if (param(i)->getPriority() > int(manager_->priority())) return true;
  return false;
}

bool Sync::commonInt(int* value) const {
  if (names_.empty()) return false;
  int v = param(0)->getInt();
  for (size_t i = 1; i < names_.size(); ++i)
    if (param(i)->getInt() != v) return false;
  *value = v;
  return true;
}

// ---- text edits ----

SyncEdit::SyncEdit(SyncMgr* manager, mui::MuEdit* edit, const char* name)
    : Sync(manager, edit, name) {}

mui::MuEdit* SyncEdit::edit() const { return static_cast<mui::MuEdit*>(control_); }

void SyncEdit::load() {
  if (names_.empty()) return;
  edit()->setText(param(0)->getValueStr().c_str());
}

void SyncEdit::store() {
  if (names_.empty()) return;
  manager_->configuration()->set(names_[0].get(), edit()->text(), int(manager_->priority()));
}

void SyncEditPasswd::load() {
  if (names_.empty()) return;
  auto* p = dynamic_cast<plat::BinaryParameter*>(param(0));
  PLAT_ASSERT(p);
  // The value at the highest set priority, not a text of it.
  plat::MBuf stored;
  stored.setSecure(true);
  const plat::MBuf& held = p->value();
  stored.assign(held.size(), held.data());
  plat::SecureString plain;
  try {
    plain = plat::ObfPasswd::unobfuscate(stored);
  } catch (const plat::Exception&) {
    plain.reset();
  }
  edit()->setText(plain.isNull() ? "" : plain.get());
}

void SyncEditPasswd::store() {
  if (names_.empty()) return;
  auto* p = dynamic_cast<plat::BinaryParameter*>(param(0));
  PLAT_ASSERT(p);
  plat::MBuf text = edit()->secureText();
  plat::MBuf form;
  form.setSecure(true);
  plat::ObfPasswd::obfuscate(form, text.empty() ? "" : reinterpret_cast<const char*>(text.data()));
  p->setData(form.size(), form.data(), int(manager_->priority()));
}

// ---- choices ----

SyncChoice::SyncChoice(SyncMgr* manager, mui::MuChoice* choice, const char* name)
    : Sync(manager, choice, name) {}

SyncChoice::SyncChoice(ConfigSection* section, const char* name, const char* label,
                       const char* toolTip, mui::MuContainer* parent)
    : Sync(section, nullptr, name) {
  mui::MuChoice* c = mui::MuChoice::create(parent ? parent : section->layout(), name, label, 0);
  if (toolTip) c->setToolTip(toolTip);
  setControl(c);
}

mui::MuChoice* SyncChoice::choice() const { return static_cast<mui::MuChoice*>(control_); }

void SyncChoice::load() {
  if (names_.empty()) return;
  int v = 0;
  choice()->setValue(commonInt(&v) ? v : -1);
}

void SyncChoice::store() {
  int v = choice()->value();
  for (size_t i = 0; i < names_.size(); ++i) param(i)->setInt(v, int(manager_->priority()));
}

// ---- sliders ----

SyncSlider::SyncSlider(SyncMgr* manager, mui::MuSlider* slider, const char* name, int32_t scale)
    : Sync(manager, slider, name), scale_(scale) {
  PLAT_ASSERT(scale != 0);
}

void SyncSlider::load() {
  auto* slider = static_cast<mui::MuSlider*>(control_);
  int v = 0;
  if (!commonInt(&v)) v = 0;
  int32_t position = v / scale_;
  if (position > slider->maximum()) position = slider->maximum();
  if (position < slider->minimum()) position = slider->minimum();
  slider->setValue(position);
}

void SyncSlider::store() {
  auto* slider = static_cast<mui::MuSlider*>(control_);
  int64_t v = int64_t(slider->value()) * scale_;
  int value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v);
  for (size_t i = 0; i < names_.size(); ++i) param(i)->setInt(value, int(manager_->priority()));
}

// ---- check boxes ----

SyncCheck::SyncCheck(SyncMgr* manager, mui::MuCheck* check, const char* name)
    : Sync(manager, check, name) {}

SyncCheck::SyncCheck(ConfigSection* section, const char* name, const char* label,
                     const char* toolTip, mui::MuContainer* parent)
    : Sync(section, nullptr, name) {
  mui::MuCheck* c = mui::MuCheck::create(parent ? parent : section->layout(), name, label,
                                         mui::MuCheck::kNormal, nullptr, nullptr);
  if (toolTip) c->setToolTip(toolTip);
  setControl(c);
}

mui::MuCheck* SyncCheck::check() const { return static_cast<mui::MuCheck*>(control_); }

void SyncCheck::setValues(const char* on, const char* off) {
  if (!on_.get() || !on || std::strcmp(on_.get(), on) != 0) plat::setStr(on_, on);
  if (!off_.get() || !off || std::strcmp(off_.get(), off) != 0) plat::setStr(off_, off);
}

void SyncCheck::load() {
  if (names_.empty()) return;
  int state = -1;  // -1 none yet, 0 off, 1 on
  bool mixed = false;
  for (size_t i = 0; i < names_.size() && !mixed; ++i) {
    plat::String text = param(i)->getValueStr();
    int s;
    if (std::strcmp(text.c_str(), on_.c_str()) == 0)
      s = 1;
    else if (std::strcmp(text.c_str(), off_.c_str()) == 0)
      s = 0;
    else
      s = -2;
    if (s == -2 || (state >= 0 && s != state)) mixed = true;
    state = s;
  }
  if (mixed)
    check()->setIndeterminate();
  else
    check()->setValue(state == 1);
}

void SyncCheck::store() {
  bool on = !check()->isIndeterminate() && check()->value();
  const char* value = on ? on_.c_str() : off_.c_str();
  for (const plat::String& name : names_)
    manager_->configuration()->set(name.get(), value, int(manager_->priority()));
}

SyncCheckParamTip::SyncCheckParamTip(ConfigSection* section, const char* name, const char* label,
                                     mui::MuContainer* parent)
    : SyncCheck(section, name, label, section->configuration()->get(name)->getDescription(),
                parent) {}

}  // namespace muimisc
