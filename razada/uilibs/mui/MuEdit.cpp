/*
 * Holds the rules of a text entry and an edit without a display that applies them. A user's edit
 * goes through userInput, where judgeEdit corrects the proposed text and asks the filter before
 * setText stores it and observers are notified. Direct setText calls skip both the correction and
 * the filter, and send no event.
 */
#include "mui/MuEdit.h"

#include <climits>
#include <cstring>
#include <string>

#include "mui/MuContainer.h"
#include "plat/Assert.h"
#include "plat/NumParse.h"
#include "plat/Utf8.h"

namespace mui {

MuEditFactory muEditFactory = nullptr;

namespace {

const char* const kTypeNames[] = {"Text", "Password", "Multiline"};

// A nul-terminated copy, wiped when freed.
plat::MBuf secureCopy(const char* text) {
  plat::MBuf out;
  out.setSecure(true);
  int32_t n = text ? int32_t(strlen(text)) : 0;
  out.assign(n, reinterpret_cast<const uint8_t*>(text ? text : ""), n + 1);
  out[n] = 0;
  return out;
}

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Empty text and a lone minus are accepted as steps towards a number, the minus only if negatives
// are in range. With a range of 0 to 100, "10" passes while "101", "-", "007" and "5x" are
// refused.
bool MuEdit::NumericFilter::accept(MuEdit*, const char* text, uint16_t) {
  if (!text || !*text) return true;
  if (strcmp(text, "-") == 0) return minimum < 0;
  int32_t value = 0;
  const char* cursor = text;
  if (!plat::parseInt(value, cursor) || *cursor) return false;
  if (strcmp(text, "-0") == 0) return false;
  const char* digits = text;
  while (isSpace(*digits)) ++digits;
  if (*digits == '-' || *digits == '+') ++digits;
  // A zero may stand alone, but not before further characters, with or without a sign.
  if (digits[0] == '0' && digits[1]) return false;
  return value >= minimum && value <= maximum;
}

MuEdit* MuEdit::create(MuContainer* parent, const char* name, const char* label, uint32_t type,
                       uint32_t editFlags) {
  PLAT_ASSERT(muEditFactory);
  std::unique_ptr<MuEdit> made = muEditFactory(parent, name, label, type, editFlags);
  MuEdit* e = made.get();
  if (parent) parent->addChild(std::move(made));
  return e;
}

MuEdit::MuEdit(MuContainer* parent, const char* name, const char* label, uint32_t type,
               uint32_t editFlags)
    : MuElement(parent, name, label), type_(type), editFlags_(editFlags) {}

void MuEdit::setNumeric() {
  // One filter serves every edit made numeric this way; being static, it outlives the unowned
  // pointers to it.
  static NumericFilter any(INT32_MIN, INT32_MAX);
  filter_ = &any;
}

plat::MBuf MuEdit::secureText() { return secureCopy(text()); }

plat::String MuEdit::fixText(const char* text) {
  if (type_ == kMultiline || !text || !strpbrk(text, "\t\n")) return plat::String();
  std::string fixed;
  for (const char* p = text; *p; ++p)
    if (*p != '\t' && *p != '\n') fixed += *p;
  return plat::String(fixed.c_str());
}

bool MuEdit::isTextValid(const char* text, uint16_t typed) {
  return !filter_ || filter_->accept(this, text, typed);
}

bool MuEdit::judgeEdit(const char* before, std::string& proposed, uint16_t typed) {
  plat::String fixed = fixText(proposed.c_str());
  if (fixed) {
    // The correction undid the whole edit, as when a line feed is pasted into "abc", so it is
    // refused and no change is reported.
    if (strcmp(fixed.get(), before ? before : "") == 0) return false;
    proposed = fixed.get();
  }
  return isTextValid(proposed.c_str(), typed);
}

bool MuEdit::runTestCommand(const char* command, const char* argument) {
  if (strcmp(command, kCmdSetText) != 0 || !argument) return false;
  setText(argument);
  notify(this, 0);
  return true;
}

// Answering false lets MuDialog::keyDown carry on to the dialog's buttons, which is how a plain
// Return gets there.
bool MuEdit::handleActionKey(int32_t action, bool shift) {
  if (type_ != kMultiline || action != 0 || !shift) return false;
  insertLineFeed();
  notify(this, 0);
  return true;
}

plat::DString MuEdit::describe() {
  plat::DString s = MuElement::describe();
  if (type_ == kPassword) {
    s.appendf("element Edit\ntype %s\nvalue %s\n", kTypeNames[type_], "<hidden>");
    return s;
  }
  s.appendf("element Edit\ntype %s\nvalue %s\n", type_ < 3 ? kTypeNames[type_] : "?", text());
  return s;
}

// A negative start ignores length: for "abc", a start of -1 gives 3 and a length of 0.
void clampSelection(const char* text, int32_t& start, int32_t& length) {
  int32_t len = int32_t(strlen(text));
  if (start < 0) {
    start = len;
    length = 0;
    return;
  }
  int s = start, l = length;
  plat::utf8ClampRange(text, s, &l);
  start = s;
  length = l;
}

void MuEditHeadless::setText(const char* text) {
  // The copy is finished before the old buffer is replaced, so text may point into the current
  // contents.
  text_ = secureCopy(text);
  selStart_ = text_.size() - 1;
  selLength_ = 0;
}

const char* MuEditHeadless::text() {
  return text_.empty() ? "" : reinterpret_cast<const char*>(text_.data());
}

void MuEditHeadless::setSelection(int32_t start, int32_t length) {
  clampSelection(text(), start, length);
  selStart_ = start;
  selLength_ = length;
}

int32_t MuEditHeadless::selection(int32_t* length) {
  if (length) *length = selLength_;
  return selStart_;
}

void MuEditHeadless::replaceSelection(const char* inserted) {
  std::string t = text();
  t.replace(selStart_, selLength_, inserted);
  // Worked out before setText, which resets the selection, and stored after it. No filter is asked
  // and no event is sent here.
  int32_t caret = selStart_ + int32_t(strlen(inserted));
  setText(t.c_str());
  selStart_ = caret;
}

// With "abcd" and "bc" selected, typing "X" gives "aXd" with the insertion point at 2. Pasting "X"
// and a line feed into a single-line edit gives the same text, but as a corrected one it puts the
// point at 3.
bool MuEditHeadless::userInput(const char* inserted, uint16_t typed) {
  std::string before = text();
  std::string proposed = before;
  proposed.replace(selStart_, selLength_, inserted);
  int32_t caret = selStart_ + int32_t(strlen(inserted));
  // Computed before judgeEdit, which overwrites proposed and so hides whether a correction took
  // place.
  plat::String fixed = fixText(proposed.c_str());
  if (!judgeEdit(before.c_str(), proposed, typed)) return false;
  setText(proposed.c_str());
  // A correction puts the insertion point at its end.
  selStart_ = fixed ? int32_t(proposed.size()) : caret;
  notify(this, 0);
  return true;
}

void MuEditHeadless::insertLineFeed() { replaceSelection("\n"); }

}  // namespace mui
