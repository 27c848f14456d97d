/*
 * Shows a tree as a flat list of rows in depth-first order, where depth alone tells a row's parent
 * and descendants. rebuild() pulls the rows under row 0 from a RowSource, going down only into
 * rows whose names are in expanded_, and clicks, keys and test commands end in select() or
 * toggle(). Indexes shift when rows change while names last, so selectedPath() has to be taken
 * before a change and handed to reselect() afterwards. Drawing and hit testing share rectangles
 * computed from the row index and the metrics in m_.
 */
#include "muimisc/TreeView.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mui/MuContainer.h"
#include "mui/MuPager.h"
#include "mui/Mui.h"
#include "muimisc/ControlDrawing.h"
#include "plat/Assert.h"
#include "rfb/Keysym.h"
#include "ui/Image.h"
#include "ui/pango/TextMeasure.h"

namespace muimisc {

namespace {

int32_t u(int32_t units) { return mui::unitsToPixels(units); }

TreeView::Metrics metricsFor(int32_t mode) {
  // Masks out one bit, so 0 and 2 count as large and any other mode, such as 1 or 3, does not; 2
  // differs from 0 only in its bigger badge.
  bool large = (mode & ~2) == 0;
  if (large) {
    int32_t badge = mode == 2 ? u(40) : u(28);
    return {u(32), u(8), u(72), u(32), {u(48), u(48)}, {badge, badge}, {u(20), u(20)}, u(8), u(12)};
  }
  return {u(24), u(8), u(48), u(24), {u(28), u(28)}, {u(24), u(24)}, {u(20), u(20)}, u(8), u(12)};
}

std::string orEmpty(const char* s) { return s ? s : ""; }

// Keeps null apart from empty text: a row whose badge is null leaves that room to its label.
std::optional<std::string> maybe(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

bool within(const mui::Rect& r, mui::Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

TreeViewFactory treeViewFactory = nullptr;

TreeView* TreeView::create(mui::MuContainer* parent, const char* name, Callback* callback,
                           int32_t mode) {
  PLAT_ASSERT(treeViewFactory);
  std::unique_ptr<TreeView> made = treeViewFactory(parent, name, callback, mode);
  TreeView* tree = made.get();
  if (parent) parent->addChild(std::move(made));
  return tree;
}

TreeView::TreeView(mui::MuContainer* parent, const char* name, Callback* callback, int32_t mode)
    : MuElement(parent, name, nullptr),
      callback_(callback),
      m_(metricsFor(mode)),
      rowStyle_(plat::Markup::Style(0, plat::Markup::Style::kNormalSize,
                                    plat::Markup::Style::kNormalWeight)) {
  setBackgroundColour("contentBg");
}

TreeView::~TreeView() = default;

void TreeView::setDragTypes(const char* sourceType, const std::vector<std::string>& accepted) {
  dragSourceType_ = orEmpty(sourceType);
  dropTypes_ = accepted;
}

void TreeView::refresh() {
  mui::Size s = size();
  invalidate({0, 0, s.width, s.height});
  if (parent()) parent()->layout();
}

void TreeView::checkRow(int32_t i) const { PLAT_ASSERT_THROW(i >= 0 && i < rowCount()); }

int32_t TreeView::textWidth(int32_t) {
  return u(250) + m_.leftMargin + m_.rightMargin + m_.icon.width + m_.iconGap;
}

int32_t TreeView::textHeight(int32_t) { return rowCount() * m_.rowHeight; }

void TreeView::appendRow(const char* name, const char* label, const char* icon, const char* badge,
                         const char* tooltip, int32_t depth, uint32_t dimmed) {
  rows_.push_back(
      {orEmpty(name), orEmpty(label), orEmpty(icon), maybe(badge), maybe(tooltip), dimmed, depth});
}

void TreeView::clear() {
  rows_.clear();
  expanded_.clear();
  selected_ = pressed_ = hover_ = previousHover_ = -1;
}

void TreeView::keepFirstSubtree() {
  if (rowCount() < 2) return;
  rows_.resize(size_t(1 + descendantCount(0)));
  if (selected_ >= rowCount()) selected_ = -1;
  mui::Size s = size();
  invalidate({0, 0, s.width, s.height});
}

// Removes the rows below i and corrects the selection. With i = 2 and 3 descendants, a selected
// row 7 becomes 4, row 4 becomes -1 and row 2 stays. It neither repaints nor notifies, which
// toggle() and rebuild() see to afterwards.
void TreeView::removeDescendants(int32_t i) {
  checkRow(i);
  int32_t n = descendantCount(i);
  rows_.erase(rows_.begin() + i + 1, rows_.begin() + i + 1 + n);
  if (selected_ > i + n)
    selected_ -= n;
  else if (selected_ > i)
    selected_ = -1;
  if (hover_ >= rowCount()) hover_ = -1;
}

// The descendants are the run of deeper rows right after i: for depths 0, 1, 2, 1, 0, row 0 has
// three and row 1 has one.
int32_t TreeView::descendantCount(int32_t i) const {
  if (i < 0 || i >= rowCount()) return 0;
  int32_t j = i + 1;
  while (j < rowCount() && rows_[size_t(j)].depth > rows_[size_t(i)].depth) ++j;
  return j - i - 1;
}

// In depth-first order the nearest earlier row with a smaller depth is the parent; -1 for a top
// row or a bad index.
int32_t TreeView::parentRow(int32_t i) const {
  if (i < 0 || i >= rowCount()) return -1;
  for (int32_t j = i - 1; j >= 0; --j)
    if (rows_[size_t(j)].depth < rows_[size_t(i)].depth) return j;
  return -1;
}

int32_t TreeView::topAncestor(int32_t i) const {
  if (i < 0 || i >= rowCount()) return i;
  for (int32_t p = parentRow(i); p >= 0; p = parentRow(p)) i = p;
  return i;
}

int32_t TreeView::findRow(const char* name) const {
  if (!name) return -1;
  for (int32_t i = 0; i < rowCount(); ++i)
    if (rows_[size_t(i)].name == name) return i;
  return -1;
}

bool TreeView::isExpanded(int32_t i) const {
  return i >= 0 && i < rowCount() && expanded_.count(rows_[size_t(i)].name);
}

mui::Rect TreeView::rowRect(int32_t i) {
  return {0, i * m_.rowHeight, size().width, (i + 1) * m_.rowHeight};
}

mui::Rect TreeView::expanderRect(int32_t i) {
  mui::Rect r = rowRect(i);
  int32_t x = (rows_[size_t(i)].depth + 1) * m_.indent + m_.leftMargin;
  return {x, r.top, x + m_.expander.width, r.bottom};
}

// Widens by the gap on each side, which on the right brings it up to where iconRect() starts,
// without overlap.
mui::Rect TreeView::expanderHitRect(int32_t i) {
  mui::Rect e = expanderRect(i);
  return {e.left - m_.expanderGap, e.top, e.right + m_.expanderGap, e.bottom};
}

mui::Rect TreeView::iconRect(int32_t i) {
  mui::Rect e = expanderRect(i);
  int32_t x = e.right + m_.expanderGap;
  return {x, e.top, x + m_.icon.width, e.bottom};
}

mui::Rect TreeView::labelRect(int32_t i) {
  mui::Rect ic = iconRect(i);
  int32_t right = size().width - m_.rightMargin;
  // The room kept for the badge is m_.icon.width, the same as in badgeRect(), and not the badge's
  // own width. The two have to change together.
  if (rows_[size_t(i)].badge) right -= m_.icon.width + m_.iconGap;
  return {ic.right + m_.iconGap, ic.top, right, ic.bottom};
}

mui::Rect TreeView::badgeRect(int32_t i) {
  mui::Rect r = rowRect(i);
  int32_t right = size().width - m_.rightMargin;
  return {right - m_.icon.width, r.top, right, r.bottom};
}

int32_t TreeView::rowAt(mui::Point p, bool clamp) const {
  int32_t row = m_.rowHeight > 0 ? p.y / m_.rowHeight : 0;
  // Division rounds toward zero, so a y just above the rows would land on row 0. For -5 with rows
  // 48 high, -5 / 48 is 0 and this step makes it -1.
  if (p.y < 0 && m_.rowHeight > 0 && p.y % m_.rowHeight) --row;
  if (!clamp) return row < 0 || row >= rowCount() ? -1 : row;
  // With no rows this gives 0, which is no valid index, so the callers that clamp check rowCount()
  // first.
  return std::max(0, std::min(row, rowCount() - 1));
}

void TreeView::invalidateRow(int32_t i) {
  if (i >= 0 && i < rowCount()) invalidate(rowRect(i));
}

void TreeView::select(int32_t i, bool notify) {
  if (i < 0 || i >= rowCount() || i == selected_) return;
  // Forgets the press, so a click whose press came before this change no longer matches a row in
  // mouseEvent().
  pressed_ = -1;
  if (auto* scroll = dynamic_cast<mui::MuScroll*>(parent())) {
    int32_t y0 = scroll->scrollPosition().y, h = scroll->size().height;
    int32_t top = i * m_.rowHeight, bottom = top + m_.rowHeight;
    // Scrolls just far enough to show the row. With rows 48 high and a view of 200 at position 0,
    // row 5 ends at 288, so the view goes to 88.
    if (bottom > y0 + h)
      scroll->scrollTo({0, bottom - h});
    else if (top < y0)
      scroll->scrollTo({0, top});
  }
  int32_t old = selected_;
  selected_ = i;
  invalidateRow(old);
  invalidateRow(i);
  if (notify && callback_) callback_->selectionChanged();
}

void TreeView::selectByName(const char* name) {
  int32_t r = findRow(name);
  select(r < 0 ? 0 : r, false);
}

void TreeView::selectFirstOf(const std::vector<std::string>& names) {
  int32_t r = -1;
  for (const std::string& n : names)
    if ((r = findRow(n.c_str())) >= 0) break;
  select(r < 0 ? 0 : r, true);
}

std::vector<std::string> TreeView::selectedPath() const {
  std::vector<std::string> path;
  for (int32_t i = selected_; i >= 0 && i < rowCount(); i = parentRow(i))
    path.push_back(rows_[size_t(i)].name);
  return path;
}

// Selects the first name of the path that still has a row, which is the old row or its nearest
// remaining ancestor, and row 0 if none is left.
void TreeView::reselect(const std::vector<std::string>& path) {
  int32_t r = -1;
  for (const std::string& n : path)
    if ((r = findRow(n.c_str())) >= 0) break;
  if (r < 0) r = 0;
  // The row at the old index may be another one now.
  if (r == selected_ && (path.empty() || rows_[size_t(r)].name != path.front())) selected_ = -1;
  select(r, true);
}

void TreeView::toggle(int32_t i) {
  checkRow(i);
  // The path and the name are copied now, since the rows they come from may be moved or removed
  // below.
  std::vector<std::string> path = selectedPath();
  std::string name = rows_[size_t(i)].name;
  if (expanded_.erase(name)) {
    // Names of expanded rows further down stay in expanded_, so fillRows() can open them again
    // along with this one.
    removeDescendants(i);
  } else {
    // The name goes in before the callback runs, because a rebuild() made from there fills only
    // rows that are in expanded_.
    expanded_.insert(name);
    if (callback_) callback_->rowExpanded(i, name.c_str());
  }
  if (callback_) callback_->expansionChanged();
  reselect(path);
  refresh();
}

void TreeView::expandByName(const char* name) {
  int32_t r = findRow(name);
  if (r >= 0 && !expanded_.count(name)) toggle(r);
}

// Replaces the set only; the rows follow at the next rebuild(). Empty pieces count as names:
// "a,,b" gives a, an empty name and b.
void TreeView::setExpandedNames(const char* text) {
  expanded_.clear();
  std::string s = orEmpty(text);
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    expanded_.insert(s.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

std::string TreeView::expandedNames() const {
  std::string out;
  bool first = true;
  for (const std::string& n : expanded_) {
    if (!first) out += ',';
    out += n;
    first = false;
  }
  return out;
}

// On entry *i is the row to fill, on return the last row placed under it. If row 0 is open with
// children A and B, and A is open with child A1, then A goes in at 1, the nested call puts A1 at
// 2, and B follows at 3.
void TreeView::fillRows(int32_t* i, RowSource& source) {
  // Rows are reached by index throughout, since an insert can reallocate rows_ and leave a
  // reference dangling.
  int32_t at = *i;
  rows_[size_t(at)].expandable = source.hasChildren();
  if (!expanded_.count(rows_[size_t(at)].name)) return;
  int32_t depth = rows_[size_t(at)].depth + 1;
  for (int32_t k = 0; k < source.childCount(); ++k) {
    ++*i;
    Row child = source.child(k);
    child.depth = depth;
    child.expandable = false;
    rows_.insert(rows_.begin() + *i, std::move(child));
    if (std::unique_ptr<RowSource> sub = source.childSource(k)) fillRows(i, *sub);
  }
}

void TreeView::rebuild(std::unique_ptr<RowSource> source) {
  std::vector<std::string> path = selectedPath();
  // Row 0 itself stays and must exist. This clears a selection among its descendants, so
  // reselect() below reports the selection again even when it lands on the same row.
  removeDescendants(0);
  int32_t i = 0;
  if (source) fillRows(&i, *source);
  source.reset();
  reselect(path);
  refresh();
  bool forgot = false;
  for (auto it = expanded_.begin(); it != expanded_.end();) {
    // The callback must leave expanded_ alone here, as the loop holds an iterator into it; the
    // change is reported once, after the loop.
    if (callback_ && callback_->forgetExpanded(it->c_str())) {
      it = expanded_.erase(it);
      forgot = true;
    } else {
      ++it;
    }
  }
  if (forgot && callback_) callback_->expansionChanged();
}

bool TreeView::expanderHit(int32_t i, mui::Point p) {
  checkRow(i);
  if (!rows_[size_t(i)].expandable) return false;
  if (!within(expanderHitRect(i), p)) return false;
  toggle(i);
  return true;
}

void TreeView::clickAt(mui::Point p) {
  int32_t r = rowAt(p, false);
  if (r < 0) return;
  // The expander takes the click for itself, so a hit there toggles without going on to select the
  // row.
  if (!expanderHit(r, p)) select(r, true);
}

bool TreeView::runTestCommand(const char* command, const char* argument) {
  if (strcmp(command, "select") != 0) return false;
  if (!argument) return false;
  int32_t n = atoi(argument);
  if (n < 0 || n >= rowCount()) return false;
  select(n, true);
  return true;
}

plat::DString TreeView::describeItems() {
  plat::DString out;
  for (int32_t i = 0; i < rowCount(); ++i) {
    const Row& r = rows_[size_t(i)];
    out.appendf("%d:\"%s\"|\"%s\"|\"%s\"\n", i, r.name.c_str(), r.label.c_str(), r.icon.c_str());
  }
  return out;
}

bool TreeView::handleKey(uint32_t keysym) {
  int32_t s = selected_, n = rowCount();
  // Clamps, so stepping past either end stays on the first or last row; with no rows it yields 0,
  // which select() refuses.
  auto pick = [&](int32_t x) { select(std::max(0, std::min(x, n - 1)), true); };
  switch (rfb::canonicalKeysym(keysym)) {
    case 0xFF50:
      pick(0);
      return true;
    // Closes an open row and otherwise goes to the parent, so repeating it climbs the tree; from a
    // closed top row it goes to row 0.
    case 0xFF51:
      if (s < 0 || s >= n) {
        pick(0);
      } else if (isExpanded(s)) {
        toggle(s);
      } else {
        int32_t p = parentRow(s);
        pick(p < 0 ? 0 : p);
      }
      return true;
    case 0xFF52:
      pick(s - 1);
      return true;
    case 0xFF53:
      if (s < 0 || s >= n)
        pick(0);
      else if (rows_[size_t(s)].expandable && !isExpanded(s))
        toggle(s);
      return true;
    case 0xFF54:
      pick(s + 1);
      return true;
    case 0xFF57:
      pick(n - 1);
      return true;
    default:
      return false;
  }
}

bool TreeView::typeChar(uint32_t character) {
  if (character != ' ' || selected_ < 0 || selected_ >= rowCount()) return false;
  if (!rows_[size_t(selected_)].expandable) return false;
  toggle(selected_);
  return true;
}

bool TreeView::mouseEvent(const qvutil::MouseEvent& event) {
  mui::Point p{event.x, event.y};
  switch (event.kind) {
    case qvutil::MouseEvent::kPressed:
      pressed_ = rowAt(p, false);
      return false;
    case qvutil::MouseEvent::kClicked: {
      mui::Size s = size();
      if (p.x < 0 || p.y < 0 || p.x >= s.width || p.y >= s.height) return false;
      // A click counts only on the row where the button went down.
      if (rowAt(p, false) != pressed_) return false;
      setFocus();
      clickAt(p);
      return true;
    }
    case qvutil::MouseEvent::kDoubleClicked:
      if (rowCount() > 0) {
        int32_t r = rowAt(p, true);
        if (rows_[size_t(r)].expandable) toggle(r);
      }
      return true;
    case qvutil::MouseEvent::kMoved: {
      previousHover_ = hover_;
      hover_ = rowAt(p, false);
      if (hover_ == previousHover_) return false;
      invalidateRow(previousHover_);
      invalidateRow(hover_);
      return true;
    }
    case qvutil::MouseEvent::kLeft:
      previousHover_ = hover_;
      hover_ = -1;
      invalidateRow(previousHover_);
      return true;
    case qvutil::MouseEvent::kContextMenu: {
      if (!contextMenuEnabled_) return false;
      setFocus();
      int32_t r = rowAt(p, false);
      // Comes before the callback, so the menu finds the row under the pointer selected; over no
      // row the selection stays and the menu is still asked for.
      if (r >= 0 && !expanderHit(r, p)) select(r, true);
      if (callback_) callback_->contextMenu(p);
      return true;
    }
    default:
      return false;
  }
}

bool TreeView::canDrag(plat::Point press, int32_t* row) {
  *row = rowAt({press.x, press.y}, false);
  return *row >= 0 && callback_ && callback_->canDrag(*row);
}

bool TreeView::fillDragData(qvutil::DragDropData& data, const plat::Point* press) {
  int32_t r = press ? rowAt({press->x, press->y}, false) : -1;
  return r >= 0 && callback_ && callback_->fillDragData(data, rows_[size_t(r)].name.c_str());
}

bool TreeView::dragEnter(qvutil::DragDropData& data) {
  return data.hasData() &&
         std::find(dropTypes_.begin(), dropTypes_.end(), data.type()) != dropTypes_.end();
}

bool TreeView::dragOver(plat::Point position) {
  previousHover_ = hover_;
  hover_ = rowAt({position.x, position.y}, false);
  invalidateRow(previousHover_);
  invalidateRow(hover_);
  // Over no row hover_ is -1, and the callback is asked with that value.
  return callback_ && callback_->acceptsDrop(hover_);
}

// A drop over no row has no target and is not passed on.
void TreeView::drop(qvutil::DragDropData& data, plat::Point position) {
  int32_t r = rowAt({position.x, position.y}, false);
  if (r < 0) return;
  invalidateRow(r);
  if (callback_) callback_->drop(data, rows_[size_t(r)].name.c_str());
}

void TreeView::setExpandedIcon(const char* name) { expandedIcon_ = maybe(name); }

void TreeView::paint(cairo_t* cr, mui::Rect damage) {
  const char* bg = style().background.get() ? style().background.get() : "contentBg";
  fillRect(cr, damage, themeColour(bg));
  if (rowCount() == 0) return;
  int32_t first = rowAt({damage.left, damage.top}, true);
  int32_t last = rowAt({damage.right - 1, damage.bottom - 1}, true);
  for (int32_t i = first; i <= last; ++i) drawRow(cr, i);
}

void TreeView::drawRow(cairo_t* cr, int32_t i) {
  const Row& row = rows_[size_t(i)];
  mui::Rect r = rowRect(i);
  // The drop mark takes precedence over the selection. The callback is asked again at each paint
  // and must not change the rows, since row refers into rows_.
  if (i == hover_ && dropAccepted() && callback_ && callback_->acceptsDrop(i)) {
    fillRect(cr, r, themeColour("selectedBg"));
    frameRect(cr, r, themeColour("selectedBd"));
  } else if (i == selected_) {
    bool f = focused();
    fillRect(cr, r, themeColour(f ? "selectedBg" : "inactiveBg"));
    frameRect(cr, r, themeColour(f ? "selectedBd" : "inactiveBd"));
  }
  // Applies to the icon and the badge; the label and the expander keep their full strength.
  double opacity = row.dimmed ? 0.5 : 1.0;
  const std::string& iconName = expandedIcon_ && isExpanded(i) ? *expandedIcon_ : row.icon;
  if (!iconName.empty()) {
    ui::Image icon;
    icon.loadNamed(iconName.c_str(), m_.icon.width, m_.icon.height);
    drawImage(cr, icon, iconRect(i), opacity);
  }
  mui::Rect l = labelRect(i);
  ui::Rgba text = themeColour("contentText");
  ui::drawTextInRect(cr, row.label.c_str(), rowStyle_.style, &text, l.left, l.top, l.right,
                     l.bottom, 0, 1, rowStyle_.lineHeight);
  if (row.badge) {
    ui::Image badge;
    badge.loadNamed(row.badge->c_str(), m_.badge.width, m_.badge.height);
    drawImage(cr, badge, badgeRect(i), opacity);
  }
  if (row.expandable) {
    const std::string& arrow = isExpanded(i) ? expandedImage_ : collapsedImage_;
    ui::Image image;
    image.loadNamed(arrow.c_str(), m_.expander.width, m_.expander.height);
    mui::Rect e = expanderRect(i);
    if (!image.empty()) {
      drawImage(cr, image, e, 1.0);
    } else {
      // Without the arrow images a drawn triangle says the same.
      double cx = (e.left + e.right) / 2.0, cy = (e.top + e.bottom) / 2.0,
             h = m_.expander.width / 3.0;
      setSource(cr, text);
      // The triangle points down for an open row and right for a closed one.
      if (isExpanded(i)) {
        cairo_move_to(cr, cx - h, cy - h / 2);
        cairo_line_to(cr, cx + h, cy - h / 2);
        cairo_line_to(cr, cx, cy + h / 2);
      } else {
        cairo_move_to(cr, cx - h / 2, cy - h);
        cairo_line_to(cr, cx + h / 2, cy);
        cairo_line_to(cr, cx - h / 2, cy + h);
      }
      cairo_close_path(cr);
      cairo_fill(cr);
    }
  }
}

ControlImage TreeViewHeadless::render() {
  mui::Size s = size();
  return renderControl(s, [&](cairo_t* cr) { paint(cr, {0, 0, s.width, s.height}); });
}

}  // namespace muimisc
