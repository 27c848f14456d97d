/*
 * Puts five portable controls into GTK custom views and installs the makers for the GTK classes.
 * Each constructor hands its callback object to the view and gives the view's widget to a
 * mui::MuCommonGtk peer. From then on the view's draw events, and for some controls its focus and
 * key events, arrive at the callback, which turns them into calls on the portable control with a
 * mui::Rect, a size or a bare keysym. installGtkFactories() has to run before code that wants a
 * GTK control asks a factory for one.
 */
#include "muimisc/gtk/ControlsGtk.h"

#include "mui/MuContainer.h"
#include "mui/gtk/MuCommonGtk.h"
#include "mui/gtk/MuiGtk.h"
#include "muimisc/gtk/ViewsGtk.h"

namespace muimisc {

namespace {

// Both types hold edges, not a width and height, so the corners carry over unchanged: tl (10, 20)
// and br (30, 50) become {10, 20, 30, 50}, an area of 20 by 30.
mui::Rect fromRfb(const rfb::Rect& r) { return {r.tl.x, r.tl.y, r.br.x, r.br.y}; }

}  // namespace

// view_ receives the address of viewCallback_, which is why the header declares the callback
// first: members are built in that order. The peer comes last because it needs the widget of a
// finished view.
TokenElemGtk::TokenElemGtk(void* owner, mui::MuContainer* parent, const char* name,
                           TokenElem::Callback* callback, bool readOnly)
    : TokenElem(owner, parent, name, callback, readOnly), view_(&viewCallback_, this) {
  setPeer(std::make_unique<mui::MuCommonGtk>(this, view_.widget()));
}

// Members are destroyed after this body and the base after them, so a peer left in place would
// outlive view_ and keep a widget whose view is gone. The other destructors here drop the peer
// first for the same reason.
TokenElemGtk::~TokenElemGtk() { setPeer(nullptr); }

bool TokenElemGtk::ViewCallback::acceptsFirstResponder(ui::CustomView&) {
  return elem->acceptsFocus();
}

bool TokenElemGtk::ViewCallback::focusChanged(ui::CustomView&, bool gained) {
  if (gained)
    elem->focusGained();
  else
    elem->focusLost();
  // The parent lays out again on both gain and loss, after the element has taken in its new state;
  // an element without a parent skips this.
  if (elem->parent()) elem->parent()->relayout();
  return true;
}

void TokenElemGtk::ViewCallback::draw(ui::CustomView&, cairo_t* cr, const rfb::Rect& rect) {
  elem->paint(cr, fromRfb(rect));
}

// A read-only element is never offered the key: the test comes first and the result is false, the
// same answer as for a key that keyPressed() declines.
bool TokenElemGtk::ViewCallback::keyDown(ui::CustomView&, const ui::KeyEvent& event) {
  return !elem->readOnly() && elem->keyPressed(event.keysym);
}

TokenSboxListGtk::TokenSboxListGtk(void* owner, mui::MuContainer* parent, const char* name,
                                   const char* addFormat)
    : TokenSboxList(owner, parent, name, addFormat), view_(&viewCallback_, this) {
  setPeer(std::make_unique<mui::MuCommonGtk>(this, view_.widget()));
}

TokenSboxListGtk::~TokenSboxListGtk() { setPeer(nullptr); }

void TokenSboxListGtk::ViewCallback::draw(ui::CustomView&, cairo_t* cr, const rfb::Rect& rect) {
  list->paint(cr, fromRfb(rect));
}

ProgressBarGtk::ProgressBarGtk(mui::MuContainer* parent, const char* name)
    : ProgressBar(parent, name), view_(&viewCallback_) {
  setPeer(std::make_unique<mui::MuCommonGtk>(this, view_.widget()));
}

ProgressBarGtk::~ProgressBarGtk() { setPeer(nullptr); }

// The exposed rectangle is ignored and the bar is painted from its whole size, so a partial expose
// still gets the full picture in the right proportions.
void ProgressBarGtk::ViewCallback::draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect&) {
  plat::Point s = view.size();
  bar->paint(cr, {s.x, s.y});
}

TableHeaderCellGtk::TableHeaderCellGtk(mui::MuContainer* parent, const char* name, const char* text,
                                       bool clickable, TableHeaderCell::Callback* callback,
                                       TableHeaderCell* groupPeer)
    : TableHeaderCell(parent, name, text, clickable, callback, groupPeer),
      view_(&viewCallback_, this) {
  setPeer(std::make_unique<mui::MuCommonGtk>(this, view_.widget()));
}

TableHeaderCellGtk::~TableHeaderCellGtk() { setPeer(nullptr); }

void TableHeaderCellGtk::ViewCallback::draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect&) {
  plat::Point s = view.size();
  cell->paint(cr, {s.x, s.y});
}

CustomMenuGtk::CustomMenuGtk(mui::MuContainer* parent, const char* name,
                             ui::Menu::ActionCallback* callback)
    : CustomMenu(parent, name, callback), view_(&viewCallback_, this) {
  setPeer(std::make_unique<mui::MuCommonGtk>(this, view_.widget()));
}

CustomMenuGtk::~CustomMenuGtk() { setPeer(nullptr); }

// The gained flag is dropped, so the menu gets the same call on gain and on loss and has to find
// out the current state by itself.
bool CustomMenuGtk::ViewCallback::focusChanged(ui::CustomView&, bool) {
  menu->focusChanged(menu);
  return true;
}

void CustomMenuGtk::ViewCallback::draw(ui::CustomView&, cairo_t* cr, const rfb::Rect& rect) {
  menu->paint(cr, fromRfb(rect));
}

bool CustomMenuGtk::ViewCallback::keyDown(ui::CustomView&, const ui::KeyEvent& event) {
  return menu->handleKey(event.keysym);
}

void installGtkFactories() {
  // The mui:: prefix matters: without it the name would mean this function, which would then call
  // itself without end.
  mui::installGtkFactories();
  // The explicit unique_ptr to the base makes that the type the lambda returns. Deleting through
  // it reaches the GTK class because the destructors are virtual.
  tokenElemFactory = [](void* owner, mui::MuContainer* parent, const char* name,
                        TokenElem::Callback* callback, bool readOnly) {
    return std::unique_ptr<TokenElem>(
        std::make_unique<TokenElemGtk>(owner, parent, name, callback, readOnly));
  };
  progressBarFactory = [](mui::MuContainer* parent, const char* name) {
    return std::unique_ptr<ProgressBar>(std::make_unique<ProgressBarGtk>(parent, name));
  };
  tableHeaderCellFactory = [](mui::MuContainer* parent, const char* name, const char* text,
                              bool clickable, TableHeaderCell::Callback* callback,
                              TableHeaderCell* groupPeer) {
    return std::unique_ptr<TableHeaderCell>(
        std::make_unique<TableHeaderCellGtk>(parent, name, text, clickable, callback, groupPeer));
  };
  tokenSboxListFactory = [](void* owner, mui::MuContainer* parent, const char* name,
                            const char* addFormat) {
    return std::unique_ptr<TokenSboxList>(
        std::make_unique<TokenSboxListGtk>(owner, parent, name, addFormat));
  };
  customMenuFactory = [](mui::MuContainer* parent, const char* name,
                         ui::Menu::ActionCallback* callback) {
    return std::unique_ptr<CustomMenu>(std::make_unique<CustomMenuGtk>(parent, name, callback));
  };
  listViewImplFactory = [](mui::MuContainer* parent, const char* name, ListViewModel* model,
                           bool editable) {
    return std::unique_ptr<ListViewImpl>(
        std::make_unique<ListViewImplGtk>(parent, name, model, editable));
  };
  treeViewFactory = [](mui::MuContainer* parent, const char* name, TreeView::Callback* callback,
                       int32_t mode) {
    return std::unique_ptr<TreeView>(std::make_unique<TreeViewGtk>(parent, name, callback, mode));
  };
}

}  // namespace muimisc
