#pragma once

#include <cstdint>
#include <vector>

#include "plat/String.h"

namespace mui {
class MuCheck;
class MuChoice;
class MuContainer;
class MuEdit;
class MuElement;
class MuSlider;
}  // namespace mui
namespace plat {
class ConfigParameter;
}

namespace muimisc {

class ConfigSection;
class SyncMgr;

// Ties one control to one or more parameters (the first is the main one).
// Registered with its manager from construction to destruction, unless the
// manager went first and detached it.
class Sync {
 public:
  Sync(SyncMgr* manager, mui::MuElement* control, const char* name);
  virtual ~Sync();
  Sync(const Sync&) = delete;
  Sync& operator=(const Sync&) = delete;

  virtual void addParam(const char* name);
  // Parameters to control. Throws when a bound parameter does not exist.
  virtual void load() = 0;
  // Control to parameters, at the manager's priority.
  virtual void store() = 0;
  // True when a parameter's effective value comes from above the manager's
  // priority.
  virtual bool isLocked();
  virtual mui::MuElement* element() { return control_; }
  virtual void detach() { manager_ = nullptr; }

  SyncMgr* manager() const { return manager_; }
  const std::vector<plat::String>& names() const { return names_; }

 protected:
  plat::ConfigParameter* param(size_t index) const;
  // The common integer value of every bound parameter; false when they
  // differ or there are none.
  bool commonInt(int* value) const;
  void setControl(mui::MuElement* control);

  SyncMgr* manager_;
  mui::MuElement* control_;
  std::vector<plat::String> names_;
};

class SyncEdit : public Sync {
 public:
  SyncEdit(SyncMgr* manager, mui::MuEdit* edit, const char* name);
  void load() override;
  void store() override;

 protected:
  mui::MuEdit* edit() const;
};

// A password edit over a binary parameter that holds the password's stored
// form: the configuration only ever sees that form, and the plain text lives
// only in wiped buffers and in the edit.
class SyncEditPasswd : public SyncEdit {
 public:
  using SyncEdit::SyncEdit;
  void load() override;
  void store() override;
};

// A choice whose item ids are the parameter values; no selection is -1.
class SyncChoice : public Sync {
 public:
  SyncChoice(SyncMgr* manager, mui::MuChoice* choice, const char* name);
  // Makes a choice named name in parent (the section's layout when null).
  SyncChoice(ConfigSection* section, const char* name, const char* label, const char* toolTip,
             mui::MuContainer* parent);
  void load() override;
  void store() override;
  mui::MuChoice* choice() const;
};

// A slider whose position is the parameter value divided by the scale.
class SyncSlider : public Sync {
 public:
  SyncSlider(SyncMgr* manager, mui::MuSlider* slider, const char* name, int32_t scale);
  void load() override;
  void store() override;

 private:
  int32_t scale_;
};

// A check box over parameters that hold the on or off text; parameters that
// disagree, or hold another text, show the mixed state.
class SyncCheck : public Sync {
 public:
  SyncCheck(SyncMgr* manager, mui::MuCheck* check, const char* name);
  // Makes a check box named name in parent (the section's layout when null).
  SyncCheck(ConfigSection* section, const char* name, const char* label, const char* toolTip,
            mui::MuContainer* parent);
  void load() override;
  void store() override;
  void setValues(const char* on, const char* off);
  mui::MuCheck* check() const;

 private:
  plat::String on_{"1"};
  plat::String off_{"0"};
};

// A check box whose tooltip is its parameter's description.
class SyncCheckParamTip : public SyncCheck {
 public:
  SyncCheckParamTip(ConfigSection* section, const char* name, const char* label,
                    mui::MuContainer* parent);
};

}  // namespace muimisc
