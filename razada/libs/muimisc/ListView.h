#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mui/MuElement.h"
#include "muimisc/TokenElem.h"
#include "plat/ConfigParameter.h"
#include "plat/Timer.h"
#include "qvutil/DragDrop.h"

namespace muimisc {

// "LvItemSize": item sizes relative to 64.
extern plat::IntParameter lvItemSize;

// A text style with its line height, shared by the custom-drawn lists.
struct ItemTextStyle {
  explicit ItemTextStyle(const plat::Markup::Style& style, bool skipLineHeight = false);
  plat::Markup::Style style;
  int32_t lineHeight = 0;
};

// The geometry of a list view's grid. Points are relative to an item's
// origin unless said otherwise.
class ListViewLayout {
 public:
  explicit ListViewLayout(int32_t mode) : mode(mode) {}
  virtual ~ListViewLayout() = default;

  // The drag image's rectangle; the out rectangles are relative to it.
  virtual mui::Rect dragImageRect(int32_t item, int32_t extra, mui::Rect* label, mui::Rect* icon,
                                  mui::Point* offset, int32_t labelWidth);
  virtual void arrange(int32_t count, int32_t width) {}
  virtual mui::Rect columnRect(int32_t item, int32_t column) { return {}; }
  virtual int32_t columnCount() { return 0; }
  virtual int32_t preferredWidth(int32_t height) { return 2 * marginX + 200; }
  // {columns, rows} that arrange would make for the width.
  virtual mui::Point columnsAndRows(int32_t width) = 0;
  // 0 left, 1 centre, 2 right.
  virtual int32_t labelAlignment() = 0;

  // Toolkit units scaled by "LvItemSize" and turned into points.
  static mui::Point scaledSize(int32_t width, int32_t height);

  mui::Point origin(int32_t item) const;
  mui::Rect itemRect(int32_t item) const;
  mui::Rect labelRectOf(int32_t item) const;
  mui::Rect iconRectOf(int32_t item) const;
  int32_t contentHeight() const { return rows * (itemHeight + gapY) + 2 * marginY - gapY; }

  mui::Rect label, icon;
  int32_t itemWidth = 0, itemHeight = 0;
  int32_t marginX = 0, marginY = 0;
  int32_t gapX = 0, gapY = 0;
  int32_t columns = 1, rows = 0, count = 0, spare = 0;
  int32_t mode;
};

// A grid of fixed-size items, as many columns as the width takes: the icon
// centred above a one-line label. Item sizes come from scaledSize.
class ListViewGridLayout : public ListViewLayout {
 public:
  // Item size in toolkit units (before "LvItemSize").
  ListViewGridLayout(int32_t mode = 0, int32_t itemUnits = 192, int32_t iconUnits = 128);
  void arrange(int32_t count, int32_t width) override;
  mui::Point columnsAndRows(int32_t width) override;
  int32_t labelAlignment() override { return 1; }
  mui::Rect dragImageRect(int32_t item, int32_t extra, mui::Rect* label, mui::Rect* icon,
                          mui::Point* offset, int32_t labelWidth) override;

 private:
  int32_t columnsFor(int32_t width) const;
};

// The application's items behind a list view.
class ListViewModel {
 public:
  virtual ~ListViewModel() = default;
  virtual int32_t itemCount() = 0;
  virtual void focusChanged(bool gained) {}
  virtual void currentChanged(int32_t item) {}
  virtual void activate(int32_t item) {}
  virtual void deleteItem(int32_t item) {}
  // The new label as typed: plain text, never markup.
  virtual void renameItem(int32_t item, const char* text) {}
  virtual void typeChar(uint32_t character) {}
  virtual void contextMenu(mui::Point screen) {}
  virtual void moreCommand(const char* command) {}
  // Shown below the items when not all of them fit; empty for none.
  virtual std::string moreText() { return {}; }
  // Label and tooltip; nullopt for none.
  virtual std::optional<std::string> itemText(int32_t item) = 0;
  virtual std::string describeItems() { return {}; }
  virtual std::optional<std::string> columnText(int32_t item, int32_t column) {
    return std::nullopt;
  }
  virtual int32_t columnAlignment(int32_t item, int32_t column) { return 0; }
  // Paints the icon into the rectangle of the context (cleared first).
  virtual void renderIcon(int32_t item, cairo_t* cr, const mui::Rect& rect, int32_t flag) {}
  virtual void drop(qvutil::DragDropData& data, int32_t item) {}
  virtual bool fillDragData(qvutil::DragDropData& data, int32_t item) { return false; }
};

// A collection of items as a grid of icons with labels, drawn by paint.
// The peers give it a view, the rename editor and the focus.
class ListViewImpl : public mui::MuElement,
                     public qvutil::DragDropCb,
                     private plat::Timer::Callback {
 public:
  // Made through listViewImplFactory and added to the parent.
  static ListViewImpl* create(mui::MuContainer* parent, const char* name, ListViewModel* model,
                              bool editable);

  ListViewImpl(mui::MuContainer* parent, const char* name, ListViewModel* model, bool editable);
  ~ListViewImpl() override;

  virtual void setDropOnList(bool on) { dropOnList_ = on; }
  virtual void setDragTypes(const char* sourceType, const std::vector<std::string>& accepted);

  bool canDrag(plat::Point press, int32_t* item) override;
  bool dragEnter(qvutil::DragDropData& data) override;
  bool dragOver(plat::Point position) override;
  bool fillDragData(qvutil::DragDropData& data, const plat::Point* press) override;
  void drop(qvutil::DragDropData& data, plat::Point position) override;

  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "customDataElem"; }
  plat::DString describeItems() override;
  bool runTestCommand(const char* command, const char* argument) override;
  bool mouseEvent(const qvutil::MouseEvent& event) override;

  using MuElement::focusChanged;
  void setLayout(ListViewLayout* layout);
  ListViewLayout* listLayout() const { return layout_; }
  void reload(bool moreWanted);
  void relayout();
  void setCurrent(int32_t item, bool scroll);
  void clickAt(mui::Point point, bool scroll);
  void endEdit(bool cancel);
  void startEdit();
  void invalidateItem(int32_t item);
  void notifyCurrent();
  void activateCurrent();
  bool handleKey(uint32_t keysym);
  bool typeChar(uint32_t character);
  mui::Rect moreRect();
  // The peer reports the focus; gained is the new state.
  void focusChanged(bool gained);
  void moreCommand(const char* command);
  int32_t hitTest(mui::Point point, bool clamp) const;
  void setHeightLimit(int32_t limit) { heightLimit_ = limit; }

  int32_t current() const { return current_; }
  int32_t hover() const { return hover_; }
  int32_t pressed() const { return pressed_; }
  bool editing() const { return editing_; }
  bool showingMore() const { return showingMore_; }
  ListViewModel* model() const { return model_; }

  void paint(cairo_t* cr, mui::Rect damage);

 protected:
  // The peer's editor over the current item's label.
  virtual void beginEdit() {}
  // The editor's text, closed; nullopt when it was not changed.
  virtual std::optional<std::string> endEditText() { return std::nullopt; }
  virtual void timerFired();
  // The focus as the peer reports it while focusChanged runs.
  bool focused();
  int32_t focusOverride_ = -1;

 private:
  bool timerExpired(plat::Timer* timer) override;
  void scrollToCurrent();
  void drawItem(cairo_t* cr, int32_t item, cairo_surface_t* scratch);

  ListViewLayout* layout_ = nullptr;
  int32_t pressed_ = -1, current_ = -1, hover_ = -1;
  int32_t heightLimit_ = 0x3FFFFFFF;
  bool editing_ = false, editArmed_ = false, showingMore_ = false, moreWanted_ = false;
  plat::Timer focusTimer_{this};
  ListViewModel* model_;
  std::string dragSourceType_;
  std::vector<std::string> dropTypes_;
  bool editable_;
  std::string moreText_;
  std::optional<mui::Point> lastPress_;
  bool dropOnList_ = false;
  ItemTextStyle itemStyle_;
  ItemTextStyle moreStyle_;

 protected:
  // The peer: whether the current drag may land.
  virtual bool dropAccepted() { return dropAccepted_; }
  bool dropAccepted_ = false;
};

using ListViewImplFactory = std::unique_ptr<ListViewImpl> (*)(mui::MuContainer* parent,
                                                              const char* name,
                                                              ListViewModel* model, bool editable);
extern ListViewImplFactory listViewImplFactory;

// Headless: the editor is a text the test types into.
class ListViewImplHeadless : public ListViewImpl {
 public:
  using ListViewImpl::ListViewImpl;
  ControlImage render();
  bool editorOpen() const { return editorOpen_; }
  void typeIntoEditor(const std::string& text) { editorText_ = text; }
  void setDropAccepted(bool accepted) { dropAccepted_ = accepted; }

 protected:
  void beginEdit() override;
  std::optional<std::string> endEditText() override;

 private:
  bool editorOpen_ = false;
  std::string editorText_, original_;
};

}  // namespace muimisc
