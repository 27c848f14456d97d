#pragma once

#include <cstdint>
#include <memory>

#include "mui/MuElement.h"
#include "plat/MBuf.h"
#include "plat/String.h"

namespace mui {

// A text entry: single-line, password or multi-line, with an optional label
// beside it. Selections are UTF-8 byte offsets. An input filter decides,
// edit by edit, which texts the field may hold.
class MuEdit : public MuElement {
 public:
  static constexpr uint32_t kText = 0;
  static constexpr uint32_t kPassword = 1;
  static constexpr uint32_t kMultiline = 2;
  static constexpr uint32_t kBorderless = 1;  // flag

  class Filter {
   public:
    virtual ~Filter() = default;
    // Whether the field may hold text; typed is the printable character
    // just typed, or 0.
    virtual bool accept(MuEdit* edit, const char* text, uint16_t typed) = 0;
  };

  // Whole numbers from minimum to maximum, without leading zeros or "-0".
  class NumericFilter : public Filter {
   public:
    NumericFilter(int32_t minimum, int32_t maximum) : minimum(minimum), maximum(maximum) {}
    bool accept(MuEdit* edit, const char* text, uint16_t typed) override;
    int32_t minimum;
    int32_t maximum;
  };

  // Made through muEditFactory and added to the parent; label may be null.
  static MuEdit* create(MuContainer* parent, const char* name, const char* label, uint32_t type,
                        uint32_t editFlags);

  MuEdit(MuContainer* parent, const char* name, const char* label, uint32_t type,
         uint32_t editFlags);

  const char* typeName() const override { return "edit"; }
  // A password's text shows as "<hidden>".
  plat::DString describe() override;
  bool runTestCommand(const char* command, const char* argument) override;
  // Shift+Return in a multi-line edit types a line feed; the rest goes to
  // the dialog.
  bool handleActionKey(int32_t action, bool shift) override;

  // No event.
  virtual void setText(const char* text) = 0;
  // Valid until the text changes.
  virtual const char* text() = 0;
  // The text in a buffer wiped when freed (how a password is taken out).
  plat::MBuf secureText();
  virtual void setPlaceholder(const char* text) {}
  // start < 0 puts the insertion point at the end; length < 0 means the
  // rest. Both are fitted to whole characters.
  virtual void setSelection(int32_t start, int32_t length) = 0;
  virtual int32_t selection(int32_t* length) = 0;
  // Not owned; null for none.
  void setFilter(Filter* filter) { filter_ = filter; }
  Filter* filter() const { return filter_; }
  // Any 32-bit whole number.
  void setNumeric();
  virtual int32_t heightForLines(int32_t lines) { return 0; }

  // The correction of a proposed text: single-line edits drop tabs and line
  // feeds. Null when nothing changes.
  plat::String fixText(const char* text);
  bool isTextValid(const char* text, uint16_t typed);
  // The keystroke check of an edit from before to proposed: false refuses
  // it; a correction replaces proposed.
  bool judgeEdit(const char* before, std::string& proposed, uint16_t typed);

  uint32_t type() const { return type_; }
  uint32_t editFlags() const { return editFlags_; }

  int32_t minimumHeight = 0;

 protected:
  // Replaces the selection by a line feed.
  virtual void insertLineFeed() {}

 private:
  uint32_t type_;
  uint32_t editFlags_;
  Filter* filter_ = nullptr;
};

// Fits a byte range to the characters of text (see setSelection): answers
// the range in bytes; start < 0 gives the end.
void clampSelection(const char* text, int32_t& start, int32_t& length);

// The edit without a display: the text (in a wiped buffer), the selection
// and the keystroke checks as a field would run them.
class MuEditHeadless : public MuEdit {
 public:
  using MuEdit::MuEdit;
  void setText(const char* text) override;
  const char* text() override;
  void setSelection(int32_t start, int32_t length) override;
  int32_t selection(int32_t* length) override;
  // A user's edit: replaces the selection with what was typed or pasted
  // (typed is the character of a key press, else 0); false when refused.
  bool userInput(const char* inserted, uint16_t typed);

 protected:
  void insertLineFeed() override;

 private:
  void replaceSelection(const char* inserted);
  plat::MBuf text_;
  int32_t selStart_ = 0;
  int32_t selLength_ = 0;
};

using MuEditFactory = std::unique_ptr<MuEdit> (*)(MuContainer* parent, const char* name,
                                                  const char* label, uint32_t type,
                                                  uint32_t editFlags);
extern MuEditFactory muEditFactory;

}  // namespace mui
