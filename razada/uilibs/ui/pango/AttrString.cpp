/*
 * Builds styled UTF-8 strings on a PangoAttrList and turns them into Pango layouts. Font requests
 * go through one process-wide default font, read lazily from the installed desktop source;
 * explicit changes to it bump the text generation, so measured sizes and cached layouts are
 * dropped. A string's text enters through init, which makes it valid and creates the list, and a
 * null list marks an empty holder. Setters then cover the whole current text, while append shifts
 * another string's byte ranges behind it, which is how one string comes to mix styles. makeLayout
 * reads the text, the attributes and the first paragraph's style.
 */
#include "ui/pango/AttrString.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "plat/Assert.h"
#include "plat/Colours.h"
#include "plat/Utf8.h"
#include "ui/pango/TextMeasure.h"

namespace ui {

namespace {

struct DefaultFont {
  bool known = false;
  // Set with setDefaultFont: the desktop's changes leave it alone.
  bool pinned = false;
  std::string family = "Sans";
  float size = 10;
};

DefaultFont& fontSlot() {
  static DefaultFont font;
  return font;
}

DesktopFontSource& desktopFontSource() {
  static DesktopFontSource source;
  return source;
}

DefaultFont& defaultFont() {
  DefaultFont& font = fontSlot();
  if (font.known) return font;
  // Before a display is open there is nothing to read: the fallback stands
  // until one is.
  std::string name;
  const DesktopFontSource& source = desktopFontSource();
  // Returning with known still false makes each later call ask the source again, until it can
  // answer.
  if (!source.fontName || !source.fontName(name)) return font;
  font.known = true;
  // An empty name counts as an answer: the fallback stands and the source is not asked again until
  // desktopFontChanged resets the slot.
  if (name.empty()) return font;
  PangoFontDescription* d = pango_font_description_from_string(name.c_str());
  if (const char* family = pango_font_description_get_family(d)) font.family = family;
  const int size = pango_font_description_get_size(d);
  if (size > 0) {
    double points = static_cast<double>(size) / PANGO_SCALE;
    // An absolute size is in pixels, so it is converted: 16 pixels at 96 dpi are 16 / (96 / 72) =
    // 12 points.
    if (pango_font_description_get_size_is_absolute(d)) points = points / pixelsPerPoint();
    font.size = static_cast<float>(points);
  }
  pango_font_description_free(d);
  return font;
}

// Half away from zero, as the sizes of the platform's fonts are rounded.
int roundHalfAway(double v) {
  // For -2.5 this takes ceil(-3.0) = -3, and for 2.5 floor(3.0) = 3.
  return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

void setRange(PangoAttribute* a, int start, int end) {
  a->start_index = static_cast<guint>(start);
  a->end_index = static_cast<guint>(end);
}

uint16_t channel(double v) {
  // Clamping first keeps the cast in range: 1.2 gives 65535 instead of wrapping round.
  return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

}  // namespace

void setDesktopFontSource(const DesktopFontSource& source) {
  desktopFontSource() = source;
  textStyleChanged();
}

void FontDescFree::operator()(PangoFontDescription* font) const {
  if (font) pango_font_description_free(font);
}

float defaultFontSize() { return defaultFont().size; }

// The pointer is into the shared slot's string, so it must not be kept across a change of the
// default font.
const char* defaultFontFamily() { return defaultFont().family.c_str(); }

void setDefaultFont(const char* family, float size) {
  // Going through defaultFont reads the desktop's font first, so a null family or a size of 0
  // keeps the desktop's value where one can be read.
  DefaultFont& font = defaultFont();
  font.known = true;
  font.pinned = true;
  if (family) font.family = family;
  if (size > 0) font.size = size;
  textStyleChanged();
}

void desktopFontChanged() {
  DefaultFont& font = fontSlot();
  // Clearing known through the slot itself defers the reading to the next defaultFont call.
  if (!font.pinned) font = DefaultFont();
  textStyleChanged();
}

double pixelsPerPoint() {
  const DesktopFontSource& source = desktopFontSource();
  const double dpi = source.dpi ? source.dpi() : -1;
  return (dpi > 0 ? dpi : 96.0) / 72.0;
}

FontDesc systemFont(float size, bool bold) {
  FontDesc font(pango_font_description_new());
  pango_font_description_set_family(font.get(), defaultFontFamily());
  const double points = size > 0 ? size : defaultFontSize();
  pango_font_description_set_size(font.get(), static_cast<gint>(std::lround(points * PANGO_SCALE)));
  if (bold) pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
  return font;
}

int pointSizeFor(int32_t styleSize) {
  // The truncation comes before the scaling: a default of 10.5 counts as 10, and style size 90
  // then gives 10 * 90 / 120 = 7.5, rounded to 8.
  const double base = std::trunc(defaultFontSize());
  return roundHalfAway(base * styleSize / plat::Markup::Style::kNormalSize);
}

FontDesc fontForStyle(const plat::Markup::Style& style) {
  FontDesc font = systemFont(static_cast<float>(pointSizeFor(style.size)));
  if (style.isDefault()) return font;
  // Weights step by 100 from 100 to 900, as Pango's do.
  const int step = std::clamp(roundHalfAway((style.weight - 100) / 100.0), 0, 8);
  // A weight of 650 gives 5.5, which rounds to step 6 and so to 700; weights outside 100 to 900
  // end up at the nearer limit.
  pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(100 + step * 100));
  if (style.flags & plat::Markup::Style::kItalic)
    pango_font_description_set_style(font.get(), PANGO_STYLE_ITALIC);
  return font;
}

bool colourByName(const char* name, Rgba& out) {
  plat::Rgb rgb;
  if (!name || !plat::getColour(name, rgb)) return false;
  out = Rgba{rgb.r / 255.0, rgb.g / 255.0, rgb.b / 255.0, 1.0};
  return true;
}

AttrString::AttrString() = default;

AttrString::AttrString(const char* text, const char* end, bool setFont, float fontSize) {
  if (!text) return;
  init(text, end);
  if (setFont) setFontSize(fontSize);
}

AttrString::AttrString(const char* text, bool setFont, float fontSize)
    : AttrString(text, nullptr, setFont, fontSize) {}

AttrString::AttrString(const char* text, const char* end, const plat::Markup::Style& style,
                       const char* fallbackColour) {
  PLAT_ASSERT(text);
  init(text, end);
  FontDesc font = fontForStyle(style);
  setFont(font.get());
  if (style.flags & plat::Markup::Style::kLink) return;
  // A style colour that is missing or unknown falls through to the fallback name; if that is
  // unknown too, no colour attribute is set and the drawing context's colour shows.
  if (fallbackColour || style.colour) {
    Rgba colour;
    if (colourByName(style.colour.get(), colour) ||
        colourByName(fallbackColour ? fallbackColour : "#808080", colour))
      setColour(colour);
  }
  if (style.flags & plat::Markup::Style::kUnderline) setUnderline();
}

AttrString::AttrString(const char* text, const plat::Markup::Style& style,
                       const char* fallbackColour) {
  if (!text) return;
  *this = AttrString(text, nullptr, style, fallbackColour);
}

AttrString::~AttrString() {
  if (attrs_) pango_attr_list_unref(attrs_);
}

AttrString::AttrString(AttrString&& other) noexcept
    : text_(std::move(other.text_)),
      attrs_(std::exchange(other.attrs_, nullptr)),
      paragraphs_(std::move(other.paragraphs_)),
      links_(std::move(other.links_)) {}

// The self check matters because the old list is released before the other's is taken. Exchanging
// the other's pointer for null leaves it an empty holder, so the list is unreferenced just once.
AttrString& AttrString::operator=(AttrString&& other) noexcept {
  if (this == &other) return *this;
  if (attrs_) pango_attr_list_unref(attrs_);
  text_ = std::move(other.text_);
  attrs_ = std::exchange(other.attrs_, nullptr);
  paragraphs_ = std::move(other.paragraphs_);
  links_ = std::move(other.links_);
  return *this;
}

// Overwrites attrs_ without releasing it, so it may run only on a holder whose list is null, as in
// the constructors and append. The search for a NUL stays within end, so a bounded text needs no
// terminator.
void AttrString::init(const char* text, const char* end) {
  const char* stop =
      end ? static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(end - text)))
          : nullptr;
  if (!end || stop) end = stop ? stop : text + std::strlen(text);
  // Pango and GTK take valid UTF-8 only.
  text_ = plat::isValidUtf8(text, end) ? std::string(text, end)
                                       : std::string(plat::toValidUtf8(text, end).c_str());
  attrs_ = pango_attr_list_new();
}

const AttrString::Link* AttrString::linkAt(int index) const {
  // Ranges are half open: a link over 0 to 4 answers for index 3 but not for 4.
  for (const Link& l : links_)
    if (index >= l.start && index < l.end) return &l;
  return nullptr;
}

// Takes ownership on both paths: the attribute is either destroyed or handed to the list. On an
// empty text it is dropped, not remembered, so styles must be set after the text is there.
void AttrString::change(PangoAttribute* attribute) {
  if (!attrs_ || text_.empty()) {
    pango_attribute_destroy(attribute);
    return;
  }
  setRange(attribute, 0, length());
  pango_attr_list_change(attrs_, attribute);
}

void AttrString::setFontSize(float size) {
  FontDesc font = systemFont(size);
  setFont(font.get());
}

void AttrString::setBoldFontSize(float size) {
  FontDesc font = systemFont(size, true);
  setFont(font.get());
}

void AttrString::setFont(const PangoFontDescription* font) {
  change(pango_attr_font_desc_new(font));
}

void AttrString::addAttribute(PangoAttribute* attribute) { change(attribute); }

void AttrString::setColour(const Rgba& colour) {
  change(
      pango_attr_foreground_new(channel(colour.red), channel(colour.green), channel(colour.blue)));
  if (colour.alpha < 1.0) change(pango_attr_foreground_alpha_new(channel(colour.alpha)));
}

void AttrString::setUnderline() { change(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE)); }

void AttrString::setLink(const char* url, const char* tooltip, const char* colourName) {
  if (!attrs_) return;
  Rgba colour;
  // Nobody may know "linkText" yet: the widget's own link colour shows then.
  if (colourByName(colourName, colour) || colourByName("linkText", colour)) setColour(colour);
  setUnderline();
  // The new link spans the whole text, so links brought in by earlier appends are replaced.
  links_.clear();
  if (!text_.empty()) links_.push_back({0, length(), url ? url : "", tooltip ? tooltip : ""});
}

ParagraphStyle AttrString::paragraphStyle() const {
  // A run counts only if it starts at byte 0. After appending styled text to unstyled "ab", the
  // first run starts at 2 and the default style is returned.
  if (!paragraphs_.empty() && paragraphs_.front().start == 0 && !text_.empty())
    return paragraphs_.front().style;
  return ParagraphStyle();
}

void AttrString::setParagraphStyle(const ParagraphStyle& style) {
  if (!attrs_) return;
  // One run replaces all the others. The single-field setters below go through here, so they also
  // spread the first paragraph's style over the whole text.
  paragraphs_.clear();
  if (!text_.empty()) paragraphs_.push_back({0, length(), style});
}

void AttrString::setIndent(float indent) {
  ParagraphStyle s = paragraphStyle();
  s.firstLineHeadIndent = indent;
  s.headIndent = indent;
  setParagraphStyle(s);
}

void AttrString::setLineSpacing(float spacing) {
  ParagraphStyle s = paragraphStyle();
  s.lineSpacing = spacing;
  setParagraphStyle(s);
}

void AttrString::setLineBreakMode(LineBreak mode) {
  ParagraphStyle s = paragraphStyle();
  s.lineBreak = mode;
  setParagraphStyle(s);
}

void AttrString::setAlignment(TextAlign alignment) {
  ParagraphStyle s = paragraphStyle();
  s.alignment = alignment;
  setParagraphStyle(s);
}

const PangoAttribute* AttrString::attribute(int type) const {
  if (!attrs_ || text_.empty()) return nullptr;
  // A new iterator stands on the first range, which is the one at the start of the text. The
  // attribute found belongs to the list, so it outlives the iterator but not necessarily a later
  // change.
  PangoAttrIterator* it = pango_attr_list_get_iterator(attrs_);
  const PangoAttribute* found = pango_attr_iterator_get(it, static_cast<PangoAttrType>(type));
  pango_attr_iterator_destroy(it);
  return found;
}

void AttrString::append(const AttrString& other) {
  if (!attrs_) init("", nullptr);
  if (!other.attrs_ || other.text_.empty()) return;
  // Must be taken before the text grows, as it is what moves the other string's ranges: after
  // "ab", a range of 0 to 3 becomes 2 to 5.
  const int offset = length();
  text_ += other.text_;
  GSList* list = pango_attr_list_get_attributes(other.attrs_);
  for (GSList* l = list; l; l = l->next) {
    auto* a = static_cast<PangoAttribute*>(l->data);
    // Pango marks an open end with the largest index. Cutting it to the other's length avoids
    // overflow when shifting and keeps the attribute off text appended later.
    const int end =
        a->end_index > other.text_.size() ? other.length() : static_cast<int>(a->end_index);
    setRange(a, offset + static_cast<int>(a->start_index), offset + end);
    pango_attr_list_insert(attrs_, a);
  }
  // The attributes are copies that now belong to attrs_, so just the list's own cells are freed.
  g_slist_free(list);
  for (const ParagraphRun& p : other.paragraphs_)
    paragraphs_.push_back({p.start + offset, p.end + offset, p.style});
  for (const Link& l : other.links_)
    links_.push_back({l.start + offset, l.end + offset, l.url, l.tooltip});
}

PangoLayout* makeLayout(const AttrString& string, PangoContext* context) {
  PangoContext* own = nullptr;
  if (!context) {
    // Each thread has its own cairo font map; no display is involved.
    own = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(own, 96);
    context = own;
  }
  PangoLayout* layout = pango_layout_new(context);
  // The layout holds its own reference to the context. From here on own serves only as a flag for
  // the choice of scale.
  if (own) g_object_unref(own);
  pango_layout_set_text(layout, string.utf8().c_str(), string.length());
  pango_layout_set_attributes(layout, string.attributes());
  const ParagraphStyle p = string.paragraphStyle();
  switch (p.alignment) {
    case TextAlign::kCentre:
      pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
      break;
    case TextAlign::kRight:
      pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
      break;
    case TextAlign::kJustified:
      pango_layout_set_justify(layout, TRUE);
      break;
    case TextAlign::kLeft:
      break;
  }
  // The scale has to match the context's resolution: at 96 dpi one point is 96 / 72 * 1024, about
  // 1365 Pango units.
  const double scale = (own ? 96.0 / 72.0 : pixelsPerPoint()) * PANGO_SCALE;
  // Pango indents the first line relative to the rest, so equal indents give 0, and a larger
  // headIndent gives a negative value, a hanging indent.
  pango_layout_set_indent(layout, static_cast<int>((p.firstLineHeadIndent - p.headIndent) * scale));
  pango_layout_set_spacing(layout, static_cast<int>(p.lineSpacing * scale));
  // Ellipsizing takes effect only once the caller gives the layout a width.
  switch (p.lineBreak) {
    case LineBreak::kCharWrap:
      pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
      break;
    case LineBreak::kTruncateHead:
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START);
      break;
    case LineBreak::kTruncateTail:
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      break;
    case LineBreak::kTruncateMiddle:
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
      break;
    default:
      // As GTK's labels and text views wrap: a word wider than the line is
      // broken, not left to run past its end.
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      break;
  }
  return layout;
}

}  // namespace ui
