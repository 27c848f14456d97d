#pragma once

#include "muimisc/CustomMenu.h"
#include "muimisc/ProgressBar.h"
#include "muimisc/TableHeaderCell.h"
#include "muimisc/TokenElem.h"
#include "muimisc/TokenSboxList.h"
#include "ui/gtk/CustomView.h"

namespace muimisc {

// The composite controls in custom views.

// The token element in a custom view, which draws it with the portable
// painter and passes keys, focus and clicks to it.
class TokenElemGtk : public TokenElem {
 public:
  TokenElemGtk(void* owner, mui::MuContainer* parent, const char* name,
               TokenElem::Callback* callback, bool readOnly);
  ~TokenElemGtk() override;

  ui::CustomView& view() { return view_; }

 private:
  struct ViewCallback : ui::CustomView::Callback {
    explicit ViewCallback(TokenElemGtk* e) : elem(e) {}
    bool acceptsFirstResponder(ui::CustomView& view) override;
    bool focusChanged(ui::CustomView& view, bool gained) override;
    void draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect& rect) override;
    bool keyDown(ui::CustomView& view, const ui::KeyEvent& event) override;
    TokenElemGtk* elem;
  };

  ViewCallback viewCallback_{this};
  ui::CustomView view_;
};

// The suggestion list in a custom view.
class TokenSboxListGtk : public TokenSboxList {
 public:
  TokenSboxListGtk(void* owner, mui::MuContainer* parent, const char* name, const char* addFormat);
  ~TokenSboxListGtk() override;

  ui::CustomView& view() { return view_; }

 private:
  struct ViewCallback : ui::CustomView::Callback {
    explicit ViewCallback(TokenSboxListGtk* l) : list(l) {}
    bool acceptsFirstResponder(ui::CustomView& view) override { return false; }
    void draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect& rect) override;
    TokenSboxListGtk* list;
  };

  ViewCallback viewCallback_{this};
  ui::CustomView view_;
};

// The progress bar in a custom view.
class ProgressBarGtk : public ProgressBar {
 public:
  ProgressBarGtk(mui::MuContainer* parent, const char* name);
  ~ProgressBarGtk() override;

 private:
  struct ViewCallback : ui::CustomView::Callback {
    explicit ViewCallback(ProgressBarGtk* b) : bar(b) {}
    bool acceptsFirstResponder(ui::CustomView& view) override { return false; }
    void draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect& rect) override;
    ProgressBarGtk* bar;
  };

  ViewCallback viewCallback_{this};
  ui::CustomView view_;
};

// The table header cell in a custom view, its pointer events to the cell.
class TableHeaderCellGtk : public TableHeaderCell {
 public:
  TableHeaderCellGtk(mui::MuContainer* parent, const char* name, const char* text, bool clickable,
                     TableHeaderCell::Callback* callback, TableHeaderCell* groupPeer);
  ~TableHeaderCellGtk() override;

 private:
  struct ViewCallback : ui::CustomView::Callback {
    explicit ViewCallback(TableHeaderCellGtk* c) : cell(c) {}
    bool acceptsFirstResponder(ui::CustomView& view) override { return false; }
    void draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect& rect) override;
    TableHeaderCellGtk* cell;
  };

  ViewCallback viewCallback_{this};
  ui::CustomView view_;
};

// The custom menu in a custom view: keys, focus and pointer to the menu.
class CustomMenuGtk : public CustomMenu {
 public:
  CustomMenuGtk(mui::MuContainer* parent, const char* name, ui::Menu::ActionCallback* callback);
  ~CustomMenuGtk() override;

  ui::CustomView& view() { return view_; }

 private:
  struct ViewCallback : ui::CustomView::Callback {
    explicit ViewCallback(CustomMenuGtk* m) : menu(m) {}
    bool focusChanged(ui::CustomView& view, bool gained) override;
    void draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect& rect) override;
    bool keyDown(ui::CustomView& view, const ui::KeyEvent& event) override;
    CustomMenuGtk* menu;
  };

  ViewCallback viewCallback_{this};
  ui::CustomView view_;
};

// mui::installGtkFactories and the makers of the composite kinds here.
void installGtkFactories();

}  // namespace muimisc
