#pragma once

#include "plat/Markup.h"
#include "ui/pango/AttrString.h"
#include "ui/pango/TextMeasure.h"

typedef struct _GtkTextView GtkTextView;
typedef struct _GtkTextBuffer GtkTextBuffer;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventKey GdkEventKey;

namespace ui {

// Owns a text view for styled, possibly linked text (rich texts, plain
// multi-line labels), measured the way it is shown.
class TextView {
 public:
  class Callback {
   public:
    virtual bool acceptsFirstResponder(TextView& view) = 0;
    virtual bool canBecomeKeyView(TextView& view) = 0;
    // True when it handled the key: the view then does nothing with it.
    virtual bool keyDown(TextView& view, const GdkEventKey* event) = 0;
    virtual ~Callback();
  };

  // A plain label has no padding, no background and is not editable; text
  // can be selected only when selectable is set.
  TextView(Callback* callback, bool selectable, bool plainLabel);
  ~TextView();
  TextView(const TextView&) = delete;
  TextView& operator=(const TextView&) = delete;

  GtkTextView* view() const;
  GtkWidget* widget() const { return view_; }
  GtkTextBuffer* textStorage() const;
  // Shows the text (links clickable) and keeps a copy to measure.
  void setText(const AttrString& text);
  // Room kept free at both ends of each line, in pixels.
  float lineFragmentPadding() const;
  int widthForHeight(int height);
  int heightForWidth(int width);
  bool isSelectable() const { return selectable_; }

  bool drawFocusRing = false;

 private:
  static int onKeyPress(GtkWidget* widget, GdkEventKey* event, TextView* self);
  static int onDraw(GtkWidget* widget, void* cr, TextView* self);
  static void onFocusChange(GtkWidget* widget, void* event, TextView* self);

  GtkWidget* view_;
  TextMeasure measure_{-1};
  Callback* callback_;
  bool selectable_;
  AttrString text_;
};

// The links and selection of a text view.
class TextViewDelegate {
 public:
  virtual ~TextViewDelegate();
  virtual void linkClicked(const char* url) = 0;
  // True when the click was handled; the rich text peer calls linkClicked.
  virtual bool clickedOnLink(TextView* view, const char* url, int index) = 0;
  // True while the selection must not change.
  virtual bool keepSelection() = 0;
};

// Binds a delegate to a text view for the binding's lifetime. Exceptions
// from a link click are logged and the click counts as handled.
class TextViewDelegateCxx {
 public:
  TextViewDelegateCxx(TextViewDelegate* delegate, TextView* view);
  ~TextViewDelegateCxx();
  TextViewDelegateCxx(const TextViewDelegateCxx&) = delete;
  TextViewDelegateCxx& operator=(const TextViewDelegateCxx&) = delete;

 private:
  class Links;
  static void onChanged(GtkTextBuffer* buffer, TextViewDelegateCxx* self);
  static void onMarkSet(GtkTextBuffer* buffer, void* where, void* mark, TextViewDelegateCxx* self);

  TextViewDelegate* cxx_;
  TextView* view_;
  std::unique_ptr<plat::Markup::LinkCallback> links_;
  int selStart_ = 0;
  int selEnd_ = 0;
  bool restoring_ = false;
};

}  // namespace ui
