/*
 * Builds the elements of a form and settles how missing texts are stored. Each text passes through
 * one of two helpers: optional makes an empty one absent, and given makes an absent one empty.
 * Every concrete element has a constructor taking plat::String that does the work, and one taking
 * C strings that copies them and delegates to it, so both give the same result.
 */
#include "intText/UiElement.h"

#include <utility>

namespace intText {

namespace {

// Absent stays absent, and so does empty.
plat::String optional(plat::String text) {
  // The pointer is tested before its first character is read. "" becomes absent, while "a" and an
  // absent text pass unchanged.
  if (text.get() && !*text.get()) text.reset();
  return text;
}

// Never absent.
plat::String given(plat::String text) { return text.get() ? std::move(text) : plat::String(""); }

// Changes the argument type, so that the delegating constructors below select the plat::String
// overload and not themselves.
plat::String copy(const char* text) { return plat::String(text); }

}  // namespace

// The id can be read without a null test. An expression that is empty or missing is stored as
// absent, so one null test tells whether there is any.
UiElement::UiElement(plat::String id, plat::String enabledExpr, plat::String shownExpr)
    : id_(given(std::move(id))),
      enabledExpr_(optional(std::move(enabledExpr))),
      shownExpr_(optional(std::move(shownExpr))) {}

UiElement::~UiElement() = default;

// A label or placeholder may be absent, but the initial text never is: a null one is stored as "".
UiEdit::UiEdit(plat::String id, plat::String enabledExpr, plat::String shownExpr,
               plat::String label, bool echo, plat::String placeholder, plat::String initialText)
    : UiElementCRTP(std::move(id), std::move(enabledExpr), std::move(shownExpr)),
      label_(optional(std::move(label))),
      echo_(echo),
      placeholder_(optional(std::move(placeholder))),
      initialText_(given(std::move(initialText))) {}

UiEdit::UiEdit(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
               bool echo, const char* placeholder, const char* initialText)
    : UiEdit(copy(id), copy(enabledExpr), copy(shownExpr), copy(label), echo, copy(placeholder),
             copy(initialText)) {}

UiEdit::~UiEdit() = default;

// Only the label is normalised; the choices and the selected index are stored as they come.
UiChoice::UiChoice(plat::String id, plat::String enabledExpr, plat::String shownExpr,
                   plat::String label, Choices choices, bool editable, uint32_t selected)
    : UiElementCRTP(std::move(id), std::move(enabledExpr), std::move(shownExpr)),
      label_(optional(std::move(label))),
      choices_(std::move(choices)),
      editable_(editable),
      selected_(selected) {}

UiChoice::UiChoice(const char* id, const char* enabledExpr, const char* shownExpr,
                   const char* label, Choices choices, bool editable, uint32_t selected)
    : UiChoice(copy(id), copy(enabledExpr), copy(shownExpr), copy(label), std::move(choices),
               editable, selected) {}

UiChoice::~UiChoice() = default;

// Treated like UiChoice, but without an editable flag.
UiList::UiList(plat::String id, plat::String enabledExpr, plat::String shownExpr,
               plat::String label, Choices choices, uint32_t selected)
    : UiElementCRTP(std::move(id), std::move(enabledExpr), std::move(shownExpr)),
      label_(optional(std::move(label))),
      choices_(std::move(choices)),
      selected_(selected) {}

UiList::UiList(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
               Choices choices, uint32_t selected)
    : UiList(copy(id), copy(enabledExpr), copy(shownExpr), copy(label), std::move(choices),
             selected) {}

UiList::~UiList() = default;

// Unlike the labels of the edit, choice and list, this one is never absent, so a null label reads
// as "".
UiCheck::UiCheck(plat::String id, plat::String enabledExpr, plat::String shownExpr,
                 plat::String label, bool checked)
    : UiElementCRTP(std::move(id), std::move(enabledExpr), std::move(shownExpr)),
      label_(given(std::move(label))),
      checked_(checked) {}

UiCheck::UiCheck(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
                 bool checked)
    : UiCheck(copy(id), copy(enabledExpr), copy(shownExpr), copy(label), checked) {}

UiCheck::~UiCheck() = default;

// A message without text holds "" rather than null.
UiMessage::UiMessage(plat::String id, plat::String enabledExpr, plat::String shownExpr,
                     plat::String text)
    : UiElementCRTP(std::move(id), std::move(enabledExpr), std::move(shownExpr)),
      text_(given(std::move(text))) {}

UiMessage::UiMessage(const char* id, const char* enabledExpr, const char* shownExpr,
                     const char* text)
    : UiMessage(copy(id), copy(enabledExpr), copy(shownExpr), copy(text)) {}

UiMessage::~UiMessage() = default;

}  // namespace intText
