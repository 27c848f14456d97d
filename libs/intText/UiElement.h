#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plat/SharedPtr.h"
#include "plat/String.h"

namespace intText {

// Element codes, also the byte that opens each element on the wire.
enum ElementCode : int { kEdit = 1, kChoice = 2, kList = 3, kCheck = 4, kMessage = 5 };

// No choice preselected (an editable choice only).
constexpr uint32_t kNoSelection = 0xFFFFFFFF;

// One element of a server's form. Shared between the form, the method's
// index by id and the dialogs; never changed once made. Optional texts are
// null when absent; an empty one given to a constructor counts as absent.
// Each kind takes its texts as plain texts, or as owned ones that it keeps
// without a copy (the reader's way).
class UiElement {
 public:
  virtual ~UiElement();
  virtual int kind() const = 0;
  // A deep copy.
  virtual std::unique_ptr<UiElement> clone() const = 0;

  const char* id() const { return id_.c_str(); }
  // Null: always enabled, always shown.
  const char* enabledExpr() const { return enabledExpr_.get(); }
  const char* shownExpr() const { return shownExpr_.get(); }

 protected:
  UiElement(plat::String id, plat::String enabledExpr, plat::String shownExpr);
  UiElement(const UiElement&) = default;
  UiElement& operator=(const UiElement&) = delete;

 private:
  plat::String id_;
  plat::String enabledExpr_;
  plat::String shownExpr_;
};

using UiElementPtr = plat::SharedPtr<UiElement>;
using Choices = std::vector<plat::String>;

// The kind and the copy of each element class.
template <typename Derived, int Code>
class UiElementCRTP : public UiElement {
 public:
  static constexpr int kCode = Code;
  int kind() const override { return Code; }
  std::unique_ptr<UiElement> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }

 protected:
  using UiElement::UiElement;
  UiElementCRTP(const UiElementCRTP&) = default;
};

// A line of text; its answer is a string. Without echo it is a password.
class UiEdit : public UiElementCRTP<UiEdit, kEdit> {
 public:
  UiEdit(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
         bool echo, const char* placeholder, const char* initialText);
  UiEdit(plat::String id, plat::String enabledExpr, plat::String shownExpr, plat::String label,
         bool echo, plat::String placeholder, plat::String initialText);
  UiEdit(const UiEdit&) = default;
  ~UiEdit() override;

  const char* label() const { return label_.get(); }
  bool echo() const { return echo_; }
  const char* placeholder() const { return placeholder_.get(); }
  // Never null.
  const char* initialText() const { return initialText_.c_str(); }

 private:
  plat::String label_;
  bool echo_;
  plat::String placeholder_;
  plat::String initialText_;
};

// A pop-up of texts; the answer is an index, or a string typed into an
// editable one.
class UiChoice : public UiElementCRTP<UiChoice, kChoice> {
 public:
  UiChoice(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
           Choices choices, bool editable, uint32_t selected);
  UiChoice(plat::String id, plat::String enabledExpr, plat::String shownExpr, plat::String label,
           Choices choices, bool editable, uint32_t selected);
  UiChoice(const UiChoice&) = default;
  ~UiChoice() override;

  const char* label() const { return label_.get(); }
  const Choices& choices() const { return choices_; }
  bool editable() const { return editable_; }
  // kNoSelection: none.
  uint32_t selected() const { return selected_; }

 private:
  plat::String label_;
  Choices choices_;
  bool editable_;
  uint32_t selected_;
};

// A list of rows, one of them chosen; the answer is its index.
class UiList : public UiElementCRTP<UiList, kList> {
 public:
  UiList(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
         Choices choices, uint32_t selected);
  UiList(plat::String id, plat::String enabledExpr, plat::String shownExpr, plat::String label,
         Choices choices, uint32_t selected);
  UiList(const UiList&) = default;
  ~UiList() override;

  // The column title.
  const char* label() const { return label_.get(); }
  const Choices& choices() const { return choices_; }
  uint32_t selected() const { return selected_; }

 private:
  plat::String label_;
  Choices choices_;
  uint32_t selected_;
};

// A check box; the answer is a bool.
class UiCheck : public UiElementCRTP<UiCheck, kCheck> {
 public:
  UiCheck(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
          bool checked);
  UiCheck(plat::String id, plat::String enabledExpr, plat::String shownExpr, plat::String label,
          bool checked);
  UiCheck(const UiCheck&) = default;
  ~UiCheck() override;

  const char* label() const { return label_.c_str(); }
  bool checked() const { return checked_; }

 private:
  plat::String label_;
  bool checked_;
};

// A text shown to the user; it takes no answer.
class UiMessage : public UiElementCRTP<UiMessage, kMessage> {
 public:
  UiMessage(const char* id, const char* enabledExpr, const char* shownExpr, const char* text);
  UiMessage(plat::String id, plat::String enabledExpr, plat::String shownExpr, plat::String text);
  UiMessage(const UiMessage&) = default;
  ~UiMessage() override;

  const char* text() const { return text_.c_str(); }

 private:
  plat::String text_;
};

}  // namespace intText
