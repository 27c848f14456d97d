#pragma once

#include <string>

#include "plat/String.h"

typedef struct _GtkEntry GtkEntry;
typedef struct _GtkWidget GtkWidget;

namespace ui {

// Lets a callback correct or refuse every edit of an entry, typed, pasted
// or deleted: the edit's text is offered first for correction; a correction
// replaces the edit, with the cursor at its end, unless it equals the text
// before, which refuses the edit; without one the callback decides whether
// the edit stands. Texts set through setViewText (ViewText.h) pass
// unchecked; GTK cannot tell other code's gtk_entry_set_text from an edit.
class NSFormatterCxx {
 public:
  class Callback {
   public:
    virtual ~Callback();
    // The corrected text, or null for none.
    virtual plat::String fixText(const char* text, GtkWidget* control) = 0;
    virtual bool isTextValid(const char* text, GtkWidget* control) = 0;
  };

  // The callback must outlive the binding, which ends with this object or
  // the entry, whichever goes first.
  NSFormatterCxx(Callback* callback, GtkEntry* entry);
  ~NSFormatterCxx();
  NSFormatterCxx(const NSFormatterCxx&) = delete;
  NSFormatterCxx& operator=(const NSFormatterCxx&) = delete;

 private:
  static void onInsert(GtkEntry* entry, const char* text, int length, int* position,
                       NSFormatterCxx* self);
  static void onDelete(GtkEntry* entry, int start, int end, NSFormatterCxx* self);
  // Whether a proposed text stands. When not, the signal's emission is
  // stopped and the correction, when there is one, set: answers the
  // cursor's place after it (characters), or -1 when the edit is refused.
  bool judge(const char* signal, const std::string& proposed, int& cursor);
  Callback* callback_;
  GtkEntry* entry_;  // null once it is gone
  unsigned long insertId_ = 0;
  unsigned long deleteId_ = 0;
};

}  // namespace ui
