/*
 * Declares the GTK forms of the list and tree views. Each class is its own drag and drop callback
 * and holds a nested ViewCallback, through which the custom view's events come back to it. The
 * list is also the delegate of its rename entry, and the tree also answers for its tooltips row by
 * row. The order of the members matters, since each view is built with the address of the callback
 * declared just before it.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "muimisc/ListView.h"
#include "muimisc/TreeView.h"
#include "ui/gtk/CustomView.h"
#include "ui/gtk/TextField.h"
#include "ui/gtk/ToolTipUtil.h"

namespace muimisc {

// The list view in a custom view inside an overlay, which also holds the
// rename editor over the current item's label.
class ListViewImplGtk : public ListViewImpl,
                        public ui::TextFieldDelegate,
                        public ui::DragDropGtk::AppCallback {
 public:
  ListViewImplGtk(mui::MuContainer* parent, const char* name, ListViewModel* model, bool editable);
  ~ListViewImplGtk() override;

  void setDragTypes(const char* sourceType, const std::vector<std::string>& accepted) override;
  bool hasFocus() override;
  void setFocus() override;
  void setToolTip(const char* text) override;
  void invalidate(mui::Rect rect) override;
  void setSize(mui::Size size) override;
  ui::CustomView& view() { return view_; }
  // Null until the first rename; after that it stays set even while the entry is hidden, so it
  // does not tell whether an edit is open.
  GtkWidget* editor() const { return editor_ ? editor_->widget() : nullptr; }

 protected:
  void beginEdit() override;
  std::optional<std::string> endEditText() override;
  bool dropAccepted() override { return view_.isDropAccepted(); }

 private:
  struct ViewCallback : ui::CustomView::Callback {
    explicit ViewCallback(ListViewImplGtk* l) : list(l) {}
    bool focusChanged(ui::CustomView& view, bool gained) override;
    void draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect& rect) override;
    bool keyDown(ui::CustomView& view, const ui::KeyEvent& event) override;
    ListViewImplGtk* list;
  };
  // Nothing happens per keystroke, because the text is read once, when the edit ends.
  void textChanged(GtkWidget*) override {}
  void editingEnded(GtkWidget*) override;
  void dragImage(int32_t item, ui::SurfaceImage& image, plat::Point& offset,
                 const plat::Point* press) override;
  static int onEditorKey(GtkWidget* widget, void* event, ListViewImplGtk* self);

  ViewCallback viewCallback_{this};
  ui::CustomView view_;
  // A plain pointer that the constructor passes on to the peer; the destructor does not destroy it
  // directly.
  GtkWidget* overlay_;
  std::unique_ptr<ui::TextField> editor_;
  // Declared after editor_, whose entry it was made over, so it is also destroyed before it.
  std::unique_ptr<ui::TextFieldDelegateCxx> editorDelegate_;
  // The label as it was when the edit began, against which endEditText() decides whether there is
  // a new name.
  std::string editorOriginal_;
  // True only while beginEdit() moves the focus to the entry.
  bool focusingEditor_ = false;
};

// The tree view in a custom view, with a tooltip rectangle per row.
class TreeViewGtk : public TreeView,
                    public ui::DragDropGtk::AppCallback,
                    public ui::ToolTipUtil::Callback {
 public:
  TreeViewGtk(mui::MuContainer* parent, const char* name, TreeView::Callback* callback,
              int32_t mode);
  ~TreeViewGtk() override;

  void setDragTypes(const char* sourceType, const std::vector<std::string>& accepted) override;
  void refresh() override;
  ui::CustomView& view() { return view_; }

 protected:
  bool dropAccepted() override { return view_.isDropAccepted(); }

 private:
  struct ViewCallback : ui::CustomView::Callback {
    explicit ViewCallback(TreeViewGtk* t) : tree(t) {}
    bool focusChanged(ui::CustomView& view, bool gained) override;
    void draw(ui::CustomView& view, cairo_t* cr, const rfb::Rect& rect) override;
    bool keyDown(ui::CustomView& view, const ui::KeyEvent& event) override;
    TreeViewGtk* tree;
  };
  void dragImage(int32_t row, ui::SurfaceImage& image, plat::Point& offset,
                 const plat::Point* press) override;
  // Row numbers serve as tooltip indexes, so both methods below check them against rowCount().
  int toolTipCount() override { return rowCount(); }
  plat::String toolTipText(int row) override;
  ui::ToolTipUtil::ItemRect toolTipRect(int row) override;

  ViewCallback viewCallback_{this};
  ui::CustomView view_;
  // Made after the peer and reset before it, as it works on the view's widget.
  std::unique_ptr<ui::ToolTipUtil> toolTips_;
};

}  // namespace muimisc
