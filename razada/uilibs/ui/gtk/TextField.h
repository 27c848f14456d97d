#pragma once

typedef struct _GtkEntry GtkEntry;
typedef struct _GtkWidget GtkWidget;

namespace ui {

// Owns a single-line entry, plain or secure (its text hidden). A secure
// entry's buffer is emptied when it goes: GTK wipes the deleted bytes, so a
// typed password does not linger in freed memory.
class TextField {
 public:
  explicit TextField(bool secure);
  virtual ~TextField();
  TextField(const TextField&) = delete;
  TextField& operator=(const TextField&) = delete;

  GtkEntry* entry() const;
  GtkWidget* widget() const;
  bool isSecure() const { return secure_ != nullptr; }
  // The TextField that owns an entry, or null.
  static TextField* of(GtkWidget* widget);

 private:
  GtkWidget* plain_ = nullptr;
  GtkWidget* secure_ = nullptr;
};

// Receives the edits of an entry made by the user (texts set by code
// through setViewText do not count).
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate();
  virtual void textChanged(GtkWidget* control) = 0;
  // Return pressed, or the focus left the entry.
  virtual void editingEnded(GtkWidget* control) = 0;
};

// Binds a delegate to an entry for its own lifetime (the entry may go
// first). Exceptions from the delegate are logged, never passed to GTK.
class TextFieldDelegateCxx {
 public:
  TextFieldDelegateCxx(TextFieldDelegate* delegate, GtkEntry* control);
  ~TextFieldDelegateCxx();
  TextFieldDelegateCxx(const TextFieldDelegateCxx&) = delete;
  TextFieldDelegateCxx& operator=(const TextFieldDelegateCxx&) = delete;

 private:
  static void onChanged(GtkEntry* entry, TextFieldDelegateCxx* self);
  static void onActivate(GtkEntry* entry, TextFieldDelegateCxx* self);
  static int onFocusOut(GtkWidget* widget, void* event, TextFieldDelegateCxx* self);
  static void onGone(void* data, void* where);

  TextFieldDelegate* cxx_;  // null once unbound
  GtkWidget* control_;      // null once it is gone
};

}  // namespace ui
