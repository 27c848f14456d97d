#pragma once

#include <memory>
#include <string>

#include "mui/MuEdit.h"
#include "mui/gtk/LabelledControl.h"
#include "ui/gtk/NSFormatterCxx.h"
#include "ui/gtk/TextField.h"

typedef struct _GtkTextBuffer GtkTextBuffer;
typedef struct _GdkEventKey GdkEventKey;

namespace mui {

// An edit on GTK behind an optional label: a GtkEntry (hidden text and the
// password input purpose for passwords) whose every edit passes the
// keystroke check, or for multi-line edits a GtkTextView in a scrolled
// frame, where Shift+Return types a line feed and Return goes to the dialog.
class MuEditGtk : public MuEdit,
                  private ui::TextFieldDelegate,
                  private ui::NSFormatterCxx::Callback {
 public:
  // Told when the user ends an edit (Return, or the focus leaves).
  class EndEditing {
   public:
    virtual ~EndEditing() = default;
    virtual void onEndEditing(MuEdit* edit) = 0;
  };

  MuEditGtk(MuContainer* parent, const char* name, const char* label, uint32_t type,
            uint32_t editFlags);
  ~MuEditGtk() override;

  void setText(const char* text) override;
  const char* text() override;
  void setPlaceholder(const char* text) override;
  void setSelection(int32_t start, int32_t length) override;
  int32_t selection(int32_t* length) override;
  int32_t heightForLines(int32_t lines) override;
  void setSize(Size size) override;
  void setFocus() override;
  bool hasFocus() override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  void setLabelWidths(int32_t labelWidth, int32_t controlWidth) override;
  int32_t labelWidth() override;
  void stateChanged() override;

  // The entry, or the text view of a multi-line edit.
  GtkWidget* field() const;
  EndEditing* endEditing = nullptr;  // not owned

 protected:
  void insertLineFeed() override;

 private:
  void textChanged(GtkWidget* control) override;
  void editingEnded(GtkWidget* control) override;
  plat::String fixText(const char* text, GtkWidget* control) override;
  bool isTextValid(const char* text, GtkWidget* control) override;
  static void onBufferChanged(GtkTextBuffer* buffer, MuEditGtk* self);
  static int onViewKey(GtkWidget* widget, GdkEventKey* event, MuEditGtk* self);

  std::unique_ptr<ui::TextField> entry_;  // single-line and password edits
  GtkWidget* view_ = nullptr;             // multi-line edits, in a scrolled frame
  GtkTextBuffer* buffer_ = nullptr;
  std::unique_ptr<LabelledControl> labelled_;
  std::unique_ptr<ui::TextFieldDelegateCxx> delegate_;
  std::unique_ptr<ui::NSFormatterCxx> formatter_;
  std::string multiText_;  // what text() answers for a multi-line edit
  Rect insets_;
  bool setting_ = false;
};

}  // namespace mui
