/*
 * Implements check boxes and radio buttons, with a headless kind that holds its state in two
 * flags. A radio button joins its group while it is constructed and leaves it in its destructor;
 * the group observes its members and sets their values when one reports a change.
 */
#include "mui/MuCheck.h"

#include <algorithm>
#include <cstring>

#include "mui/MuContainer.h"
#include "plat/Assert.h"
#include "plat/NumParse.h"

namespace mui {

MuCheckFactory muCheckFactory = nullptr;

void MuCheck::Group::join(MuCheck* member) {
  members_.push_back(member);
  member->setObserver(this, true);
}

void MuCheck::Group::leave(MuCheck* member) {
  member->setObserver(this, false);
  // The group may delete itself below, so nothing may touch it after leave returns.
  std::erase(members_, member);
  if (members_.empty()) delete this;
}

void MuCheck::Group::onChange(MuElement* element) {
  // Sets the reporting member on as well, whatever its value was. This cannot loop, since setValue
  // sends no event.
  for (MuCheck* m : members_) m->setValue(m == element);
}

MuCheck* MuCheck::create(MuContainer* parent, const char* name, const char* label, uint32_t kind,
                         MuCheck* partner, const char* imageBase) {
  PLAT_ASSERT(muCheckFactory);
  std::unique_ptr<MuCheck> made = muCheckFactory(parent, name, label, kind, partner, imageBase);
  MuCheck* e = made.get();
  if (parent) parent->addChild(std::move(made));
  return e;
}

MuCheck::MuCheck(MuContainer* parent, const char* name, const char* label, uint32_t kind,
                 MuCheck* partner, const char* imageBase)
    : MuElement(parent, name, label), kind_(kind), imageBase_(imageBase ? imageBase : "") {
  if (kind != kRadio) return;
  if (!partner)
    group_ = new Group;  // owned by its members together: the last one deletes it
  else
    group_ = partner->group_;
  // Still null when the partner is a plain check box, which has no group to share.
  if (group_) group_->join(this);
}

MuCheck::~MuCheck() {
  if (group_) group_->leave(this);
}

std::string MuCheck::stateImageName() {
  if (imageBase_.empty()) return std::string();
  // The mixed state is tested first because value() is false then and would pick "off-".
  const char* prefix = isIndeterminate() ? "ind-" : value() ? "on-" : "off-";
  return prefix + imageBase_;
}

bool MuCheck::runTestCommand(const char* command, const char* argument) {
  if (strcmp(command, kCmdClick) != 0 || !argument || !isVisible()) return false;
  int32_t v = 0;
  const char* cursor = argument;
  if (!plat::parseInt(v, cursor)) return false;
  setValue(v != 0);
  notify(this, 0);
  return true;
}

plat::DString MuCheck::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Check\ntype %s\nvalue %d\nindeterminate %d\n",
            kind_ == kRadio ? "Radio" : "Normal", value() ? 1 : 0, isIndeterminate() ? 1 : 0);
  return s;
}

void MuCheckHeadless::setValue(bool on) {
  on_ = on;
  mixed_ = false;
  refresh();
}

void MuCheckHeadless::setIndeterminate() {
  // on_ keeps its old value underneath, but value() hides it while mixed_ is set.
  mixed_ = true;
  refresh();
}

void MuCheckHeadless::userClick() {
  if (kind() == kRadio)
    on_ = true;
  else
    on_ = mixed_ ? true : !on_;
  mixed_ = false;
  notify(this, 0);
}

}  // namespace mui
