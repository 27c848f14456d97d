#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mui/MuElement.h"

namespace mui {

// A pop-up list of items, or a combo box whose text may be typed; each item
// has an id chosen by the caller.
class MuChoice : public MuElement {
 public:
  static constexpr uint32_t kEditable = 1;  // implies kCombo
  static constexpr uint32_t kCompletes = 2;
  static constexpr uint32_t kCombo = 4;

  // Made through muChoiceFactory and added to the parent; label may be null.
  static MuChoice* create(MuContainer* parent, const char* name, const char* label, uint32_t flags);

  MuChoice(MuContainer* parent, const char* name, const char* label, uint32_t flags);

  const char* typeName() const override { return "choice"; }
  plat::DString describe() override;
  // One "id:title" line per item, in order.
  plat::DString describeItems() override;
  bool runTestCommand(const char* command, const char* argument) override;

  // Selects the item with the id (no event); an unknown id selects nothing.
  virtual void setValue(int32_t id);
  // The selected item's id, or -1.
  virtual int32_t value();
  // The items added through addItem.
  int32_t count() const { return int32_t(ids_.size()); }
  virtual void setText(const char* text) = 0;
  virtual std::string text() = 0;
  // Appends an item; an id in use moves to the new item. Answers its index.
  int64_t addItem(int32_t id, const char* text);
  void removeItem(int32_t id);
  void removeAllItems();

  uint32_t choiceFlags() const { return flags_; }
  bool isCombo() const { return flags_ & kCombo; }

 protected:
  // The control's side of the items.
  virtual void appendTitle(const char* text) = 0;
  virtual void removeTitle(int64_t index) = 0;
  virtual void removeAllTitles() = 0;
  virtual std::string titleAt(int64_t index) = 0;
  virtual void selectIndex(int64_t index) = 0;  // -1 none
  virtual int64_t selectedIndex() = 0;
  virtual int64_t titleCount() = 0;

 private:
  uint32_t flags_;
  std::map<int32_t, int64_t> ids_;  // id -> index
};

// The choice without a display: the items, the selection and the text as
// a control would hold them.
class MuChoiceHeadless : public MuChoice {
 public:
  using MuChoice::MuChoice;
  void setText(const char* text) override;
  std::string text() override;
  // A user's pick of the item at the index: the change event follows.
  void userPick(int64_t index);

 protected:
  void appendTitle(const char* text) override { titles_.emplace_back(text ? text : ""); }
  void removeTitle(int64_t index) override;
  void removeAllTitles() override;
  std::string titleAt(int64_t index) override { return titles_[index]; }
  void selectIndex(int64_t index) override;
  int64_t selectedIndex() override { return selected_; }
  int64_t titleCount() override { return int64_t(titles_.size()); }

 private:
  std::vector<std::string> titles_;
  int64_t selected_ = -1;
  std::string text_;
};

using MuChoiceFactory = std::unique_ptr<MuChoice> (*)(MuContainer* parent, const char* name,
                                                      const char* label, uint32_t flags);
extern MuChoiceFactory muChoiceFactory;

}  // namespace mui
