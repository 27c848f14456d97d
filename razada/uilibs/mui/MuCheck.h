#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mui/MuElement.h"

namespace mui {

// A check box or a radio button. Radio buttons made as partners share a
// Group, which keeps the one the user picks on and turns the others off.
class MuCheck : public MuElement {
 public:
  static constexpr uint32_t kNormal = 0;
  static constexpr uint32_t kRadio = 1;

  // Keeps one member on when the user turns one on; deletes itself with its
  // last member. Changes made by code send no event and touch no partner.
  class Group : public MuObserver {
   public:
    void join(MuCheck* member);
    void leave(MuCheck* member);
    void onChange(MuElement* element) override;
    const std::vector<MuCheck*>& members() const { return members_; }

   private:
    std::vector<MuCheck*> members_;
  };

  // Made through muCheckFactory and added to the parent. partner matters for
  // radio buttons only: null starts a group, else the partner's is joined.
  // With an image base name x, the states show the images "off-x", "on-x"
  // and "ind-x".
  static MuCheck* create(MuContainer* parent, const char* name, const char* label, uint32_t kind,
                         MuCheck* partner, const char* imageBase);

  MuCheck(MuContainer* parent, const char* name, const char* label, uint32_t kind, MuCheck* partner,
          const char* imageBase);
  ~MuCheck() override;

  const char* typeName() const override { return "check"; }
  plat::DString describe() override;
  // "click" with 0 or 1: the value, then the change event.
  bool runTestCommand(const char* command, const char* argument) override;
  // No event.
  virtual void setValue(bool on) = 0;
  // False while indeterminate.
  virtual bool value() = 0;
  virtual void setIndeterminate() = 0;
  virtual bool isIndeterminate() = 0;
  virtual void setLabel(const char* label) { setLabelText(label); }

  uint32_t kind() const { return kind_; }
  Group* group() const { return group_; }
  const char* imageBase() const { return imageBase_.empty() ? nullptr : imageBase_.c_str(); }
  // The image name of the current state ("off-x", "on-x", "ind-x"), or ""
  // without an image base.
  std::string stateImageName();

 private:
  uint32_t kind_;
  Group* group_ = nullptr;
  std::string imageBase_;
};

// The check box without a display: it keeps its state as a button would,
// and a click does what a user's click does.
class MuCheckHeadless : public MuCheck {
 public:
  using MuCheck::MuCheck;
  void setValue(bool on) override;
  bool value() override { return !mixed_ && on_; }
  void setIndeterminate() override;
  bool isIndeterminate() override { return mixed_; }
  // A user's click: a radio button turns on, a check box turns over (and
  // leaves the mixed state for good); then the change event.
  void userClick();

 private:
  bool on_ = false;
  bool mixed_ = false;
};

using MuCheckFactory = std::unique_ptr<MuCheck> (*)(MuContainer* parent, const char* name,
                                                    const char* label, uint32_t kind,
                                                    MuCheck* partner, const char* imageBase);
extern MuCheckFactory muCheckFactory;

}  // namespace mui
