/*
 * Maps caller-chosen ids to item positions, while the titles, selection and text live behind
 * virtual methods that a control supplies. Adding and removing items must keep the map and the
 * titles in step, because selection by id and the reverse lookup both go through it. The headless
 * kind stores all of this in plain members.
 */
#include "mui/MuChoice.h"

#include <cstring>

#include "mui/MuContainer.h"
#include "plat/Assert.h"
#include "plat/NumParse.h"

namespace mui {

MuChoiceFactory muChoiceFactory = nullptr;

MuChoice* MuChoice::create(MuContainer* parent, const char* name, const char* label,
                           uint32_t flags) {
  PLAT_ASSERT(muChoiceFactory);
  std::unique_ptr<MuChoice> made = muChoiceFactory(parent, name, label, flags);
  MuChoice* e = made.get();
  if (parent) parent->addChild(std::move(made));
  return e;
}

// An editable choice is made a combo too: flags 1 become 1 | 4 = 5, while 2 stays 2.
MuChoice::MuChoice(MuContainer* parent, const char* name, const char* label, uint32_t flags)
    : MuElement(parent, name, label), flags_(flags & kEditable ? flags | kCombo : flags) {}

void MuChoice::setValue(int32_t id) {
  auto it = ids_.find(id);
  if (it == ids_.end()) {
    selectIndex(-1);
    // selectIndex(-1) need not empty a combo's text, so it is done here.
    if (isCombo()) setText("");
    return;
  }
  selectIndex(it->second);
}

int32_t MuChoice::value() {
  int64_t index = selectedIndex();
  if (index < 0) return -1;
  for (auto& [id, i] : ids_)
    if (i == index) return id;
  return -1;
}

int64_t MuChoice::addItem(int32_t id, const char* text) {
  appendTitle(text);
  int64_t index = titleCount() - 1;
  // An id in use is repointed, and its old title stays in the list without an id. Adding 7 twice
  // to an empty list leaves two titles, 7 -> 1 and a count() of 1.
  ids_[id] = index;
  return index;
}

void MuChoice::removeItem(int32_t id) {
  auto it = ids_.find(id);
  if (it == ids_.end()) return;
  int64_t index = it->second;
  ids_.erase(it);
  removeTitle(index);
  // Later items moved up by one. With 5 -> 0, 6 -> 1, 7 -> 2, removing 6 leaves 5 -> 0, 7 -> 1.
  for (auto& [other, i] : ids_)
    if (i > index) --i;
}

void MuChoice::removeAllItems() {
  removeAllTitles();
  ids_.clear();
}

plat::DString MuChoice::describe() {
  plat::DString s = MuElement::describe();
  s.appendf("element Choice\nvalue %d\nvaluestr %s\n", value(), text().c_str());
  return s;
}

plat::DString MuChoice::describeItems() {
  plat::DString s;
  int64_t n = titleCount();
  for (int64_t index = 0; index < n; ++index) {
    // An item whose id moved to a later item has none.
    int32_t id = -1;
    // A separate flag is needed because -1 can itself be an item's id.
    bool found = false;
    for (auto& [k, i] : ids_)
      if (i == index) {
        id = k;
        found = true;
      }
    if (!found) continue;
    s.appendf("%d:%s\n", id, titleAt(index).c_str());
  }
  return s;
}

bool MuChoice::runTestCommand(const char* command, const char* argument) {
  if (strcmp(command, kCmdClick) == 0) {
    if (!isVisible()) return false;
    notify(this, 1);
    return true;
  }
  if (!argument) return false;
  if (strcmp(command, kCmdSelect) == 0) {
    int32_t id = 0;
    const char* cursor = argument;
    if (!plat::parseInt(id, cursor)) return false;
    // An id that no item has clears the selection, and the command still succeeds.
    setValue(id);
    notify(this, 0);
    return true;
  }
  if (strcmp(command, kCmdSetText) == 0) {
    setText(argument);
    notify(this, 0);
    return true;
  }
  return false;
}

void MuChoiceHeadless::setText(const char* text) {
  text_ = text ? text : "";
  // Without this a plain list would go on showing the selected title instead of the new text.
  if (!isCombo()) selected_ = -1;
}

std::string MuChoiceHeadless::text() {
  if (!isCombo()) return selected_ >= 0 ? titles_[selected_] : text_;
  return text_;
}

void MuChoiceHeadless::removeTitle(int64_t index) {
  titles_.erase(titles_.begin() + index);
  if (selected_ == index)
    selected_ = -1;
  else if (selected_ > index)
    --selected_;
}

void MuChoiceHeadless::removeAllTitles() {
  titles_.clear();
  selected_ = -1;
}

// The index must be -1 or that of an existing title; it is not checked. A combo copies the picked
// title into its text.
void MuChoiceHeadless::selectIndex(int64_t index) {
  selected_ = index;
  if (isCombo() && index >= 0) text_ = titles_[index];
  if (!isCombo()) text_.clear();
}

void MuChoiceHeadless::userPick(int64_t index) {
  selectIndex(index);
  notify(this, 0);
}

}  // namespace mui
