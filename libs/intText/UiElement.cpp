#include "intText/UiElement.h"

#include <utility>

namespace intText {

namespace {

// Absent stays absent, and so does empty.
plat::String optional(const char* text) {
  return text && *text ? plat::String(text) : plat::String();
}

}  // namespace

UiElement::UiElement(const char* id, const char* enabledExpr, const char* shownExpr)
    : id_(id ? id : ""), enabledExpr_(optional(enabledExpr)), shownExpr_(optional(shownExpr)) {}

UiElement::~UiElement() = default;

UiEdit::UiEdit(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
               bool echo, const char* placeholder, const char* initialText)
    : UiElementCRTP(id, enabledExpr, shownExpr),
      label_(optional(label)),
      echo_(echo),
      placeholder_(optional(placeholder)),
      initialText_(initialText ? initialText : "") {}

UiEdit::~UiEdit() = default;

UiChoice::UiChoice(const char* id, const char* enabledExpr, const char* shownExpr,
                   const char* label, Choices choices, bool editable, uint32_t selected)
    : UiElementCRTP(id, enabledExpr, shownExpr),
      label_(optional(label)),
      choices_(std::move(choices)),
      editable_(editable),
      selected_(selected) {}

UiChoice::~UiChoice() = default;

UiList::UiList(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
               Choices choices, uint32_t selected)
    : UiElementCRTP(id, enabledExpr, shownExpr),
      label_(optional(label)),
      choices_(std::move(choices)),
      selected_(selected) {}

UiList::~UiList() = default;

UiCheck::UiCheck(const char* id, const char* enabledExpr, const char* shownExpr, const char* label,
                 bool checked)
    : UiElementCRTP(id, enabledExpr, shownExpr), label_(label ? label : ""), checked_(checked) {}

UiCheck::~UiCheck() = default;

UiMessage::UiMessage(const char* id, const char* enabledExpr, const char* shownExpr,
                     const char* text)
    : UiElementCRTP(id, enabledExpr, shownExpr), text_(text ? text : "") {}

UiMessage::~UiMessage() = default;

}  // namespace intText
