#include "ui/pango/TextMeasure.h"

#include <pango/pangocairo.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/pango/AttrString.h"

namespace ui {

namespace {

// Answers beyond this are dropped all at once: a dialog's texts fit easily.
constexpr size_t kMemoLimit = 8192;

// Drawn layouts kept per thread: a list view's screen of labels and more.
constexpr size_t kLayoutLimit = TextLayoutStats::kLimit;

// Bumped when fonts, theme or resolution change: every thread's answers and
// layouts are dropped on its next use.
std::atomic<unsigned> gTextGeneration{0};

// Labels are drawn again with the same text on every expose: a redraw of
// unchanged rows takes its layouts from here instead of shaping them anew.
// Least recently drawn layouts go first.
class LayoutCache {
 public:
  LayoutCache() = default;
  LayoutCache(const LayoutCache&) = delete;
  LayoutCache& operator=(const LayoutCache&) = delete;
  ~LayoutCache() { clear(); }

  // The layout of the key, or null; a hit becomes the most recent.
  PangoLayout* find(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    ++reused;
    return it->second->layout;
  }

  // Takes the layout.
  void add(std::string key, PangoLayout* layout) {
    if (entries_.size() >= kLayoutLimit) {
      Entry& last = entries_.back();
      index_.erase(last.key);
      g_object_unref(last.layout);
      entries_.pop_back();
    }
    entries_.push_front({std::move(key), layout});
    index_.emplace(entries_.front().key, entries_.begin());
    ++made;
  }

  void clear() {
    index_.clear();
    for (Entry& e : entries_) g_object_unref(e.layout);
    entries_.clear();
  }

  size_t size() const { return entries_.size(); }

  size_t made = 0;
  size_t reused = 0;

 private:
  struct Entry {
    std::string key;
    PangoLayout* layout;
  };
  std::list<Entry> entries_;
  // Views into the entries' keys, which stay put in the list.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

struct ThreadText {
  float padding = 0;
  unsigned generation = 0;
  std::unordered_map<std::string, DSize> memo;
  LayoutCache layouts;
};

ThreadText& threadText() {
  thread_local ThreadText t;
  const unsigned now = gTextGeneration.load(std::memory_order_relaxed);
  if (t.generation != now) {
    t.generation = now;
    t.memo.clear();
    t.layouts.clear();
  }
  return t;
}

// The key holds numbers as raw bytes: cheaper than formatting them.
template <typename T>
void appendNumber(std::string& key, T v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The text with its attributes (fonts, colours, underline) and paragraph
// style (alignment, wrap).
std::string textKey(const AttrString& text) {
  std::string key = text.utf8();
  key += '\0';
  if (PangoAttrList* attrs = text.attributes()) {
    char* s = pango_attr_list_to_string(attrs);
    key += s;
    g_free(s);
  }
  const ParagraphStyle p = text.paragraphStyle();
  appendNumber(key, int(p.alignment));
  appendNumber(key, int(p.lineBreak));
  appendNumber(key, p.firstLineHeadIndent);
  appendNumber(key, p.headIndent);
  appendNumber(key, p.tailIndent);
  appendNumber(key, p.lineSpacing);
  return key;
}

std::string memoKey(const AttrString& text, float padding, double width, double height,
                    int behaviour) {
  std::string key = textKey(text);
  appendNumber(key, padding);
  appendNumber(key, width);
  appendNumber(key, height);
  appendNumber(key, behaviour);
  return key;
}

// Boxes this wide or high do not bound the text.
bool unbounded(double v) { return v >= double(INT32_MAX) / PANGO_SCALE; }

DSize layoutSize(const AttrString& text, float padding, double width, double height) {
  PangoLayout* layout = makeLayout(text);
  if (!unbounded(width)) {
    double room = std::max(0.0, width - 2 * padding);
    pango_layout_set_width(layout, int(room * PANGO_SCALE));
  }
  // Lines are laid out while they fit the height; the first always is.
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  int used = 0;
  bool first = true;
  do {
    int y0, y1;
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    if (!first && !unbounded(height) && y1 > height * PANGO_SCALE) break;
    used = y1;
    first = false;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return {double(logical.width) / PANGO_SCALE + 2 * padding, double(used) / PANGO_SCALE};
}

}  // namespace

DSize TextMeasure::measure(const AttrString& text, float padding, double width, double height) {
  if (text.length() == 0) return {};
  ThreadText& t = threadText();
  if (padding >= 0) t.padding = padding;
  std::string key = memoKey(text, t.padding, width, height, behaviour_);
  auto it = t.memo.find(key);
  if (it != t.memo.end()) return it->second;
  DSize size = layoutSize(text, t.padding, width, height);
  if (t.memo.size() >= kMemoLimit) t.memo.clear();
  t.memo.emplace(std::move(key), size);
  return size;
}

DSize TextMeasure::sizeForWidth(const AttrString& text, float width, float padding) {
  return measure(text, padding, width, FLT_MAX);
}

DSize TextMeasure::sizeForHeight(const AttrString& text, float height, float padding) {
  return measure(text, padding, FLT_MAX, std::max(height, 1.0f));
}

DSize TextMeasure::sizeWithFont(const char* text, const PangoFontDescription* font, float height) {
  AttrString s(text);
  s.setFont(font);
  return measure(s, -1, FLT_MAX, std::max(height, 1.0f));
}

int TextMeasure::heightForWidth(const AttrString& text, int width, int padding) {
  return int(std::ceil(measure(text, float(padding), width, FLT_MAX).height));
}

int TextMeasure::widthForHeight(const AttrString& text, int height, int padding) {
  return int(std::ceil(measure(text, float(padding), FLT_MAX, std::max(height, 1)).width));
}

int TextMeasure::lineWidth(const AttrString& text, int padding) {
  return int(std::ceil(measure(text, float(padding), FLT_MAX, 1.0).width));
}

int TextMeasure::lineHeight(const PangoFontDescription* font) {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(context, 96);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
  int height = pango_font_metrics_get_height(metrics);
  pango_font_metrics_unref(metrics);
  g_object_unref(context);
  return height / PANGO_SCALE;
}

int TextMeasure::lineHeight(const plat::Markup::Style& style) {
  FontDesc font = fontForStyle(style);
  return lineHeight(font.get());
}

void TextMeasure::clearMemo() { threadText().memo.clear(); }

size_t TextMeasure::memoSize() { return threadText().memo.size(); }

TextLayoutStats textLayoutStats() {
  const LayoutCache& c = threadText().layouts;
  return {c.made, c.reused, c.size()};
}

void textStyleChanged() { gTextGeneration.fetch_add(1, std::memory_order_relaxed); }

DRect drawTextInRect(cairo_t* cr, const char* text, const plat::Markup::Style& font,
                     const Rgba* colour, int left, int top, int right, int bottom, int alignment,
                     int centring, int height) {
  if (!text || !*text) return {};
  AttrString s(text, font, "contentText");
  s.setLineBreakMode(LineBreak::kTruncateTail);
  s.setAlignment(alignment == 1   ? TextAlign::kCentre
                 : alignment == 2 ? TextAlign::kRight
                                  : TextAlign::kLeft);
  if (colour) s.setColour(*colour);
  int h = height;
  if (h == 0) h = int(TextMeasure().measure(s, -1, FLT_MAX, FLT_MAX).height);
  int y = top + ((bottom - top - h) * centring) / 2;
  DRect at{double(left), double(y), double(right - left), double(h)};
  // The thread's own font map, so text draws as it was measured.
  LayoutCache& layouts = threadText().layouts;
  std::string key = textKey(s);
  appendNumber(key, at.width);
  PangoLayout* styled = layouts.find(key);
  if (!styled) {
    styled = makeLayout(s);
    pango_layout_set_width(styled, int(at.width * PANGO_SCALE));
    layouts.add(std::move(key), styled);
  }
  cairo_save(cr);
  cairo_rectangle(cr, at.x, at.y, at.width, at.height);
  cairo_clip(cr);
  cairo_move_to(cr, at.x, at.y);
  pango_cairo_show_layout(cr, styled);
  cairo_restore(cr);
  return at;
}

}  // namespace ui
