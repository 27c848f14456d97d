#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/Markup.h"

typedef struct _PangoAttrList PangoAttrList;
typedef struct _PangoAttribute PangoAttribute;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace ui {

// A colour with channels from 0 to 1 (GdkRGBA's layout).
struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
};

// Where the desktop's font and screen resolution come from: the GTK half
// installs its readers (ui::useGtkDesktopFont), so this half links no GTK.
struct DesktopFontSource {
  // The desktop's font name ("Cantarell 11", empty for none); false while
  // there is nothing to read yet (no display), so the fallback stands.
  bool (*fontName)(std::string& name) = nullptr;
  // Dots per inch of the default screen; 0 or less when unknown.
  double (*dpi)() = nullptr;
};
void setDesktopFontSource(const DesktopFontSource& source);

struct FontDescFree {
  void operator()(PangoFontDescription* font) const;
};
using FontDesc = std::unique_ptr<PangoFontDescription, FontDescFree>;

// The desktop's font (the source's font name), read on first use once a
// display is open; "Sans" at 10 points without one. Sizes are in points.
float defaultFontSize();
const char* defaultFontFamily();
// Start-up code and tests may fix it instead.
void setDefaultFont(const char* family, float size);
// The desktop's font changed: it is read again when next asked (one set
// with setDefaultFont stays), and drawn texts are measured anew.
void desktopFontChanged();
// Logical pixels per point on the default screen (96 dpi when unknown).
double pixelsPerPoint();

// The desktop's font at a size (0: the default size).
FontDesc systemFont(float size, bool bold = false);
// The point size of a markup size (120 is the normal size): the truncated
// default size scaled by it, rounded half away from zero.
int pointSizeFor(int32_t styleSize);
// The font of a markup style: the desktop's family at pointSizeFor(size),
// with its weight (100 to 900, in steps of 100) and italic bit.
FontDesc fontForStyle(const plat::Markup::Style& style);

// A paragraph's alignment, numbered as the markup numbers it.
enum class TextAlign { kLeft = 0, kCentre = 1, kRight = 2, kJustified = 3 };
// How lines break or are cut (the platform's numbering of line-break modes).
enum class LineBreak {
  kWordWrap = 0,
  kCharWrap = 1,
  kClip = 2,
  kTruncateHead = 3,
  kTruncateTail = 4,
  kTruncateMiddle = 5,
};

// What GTK takes per paragraph rather than per character. Lengths in points.
struct ParagraphStyle {
  TextAlign alignment = TextAlign::kLeft;
  float firstLineHeadIndent = 0;
  float headIndent = 0;
  float tailIndent = 0;  // room kept free before the trailing edge
  float lineSpacing = 0;
  LineBreak lineBreak = LineBreak::kWordWrap;
  friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Styled UTF-8 text: character attributes in a PangoAttrList (fonts,
// colours, underlines), paragraph styles and links over byte ranges. A
// holder may be empty (no string at all), which differs from an empty
// string. Text that is not valid UTF-8 is repaired; a NUL ends it.
class AttrString {
 public:
  struct ParagraphRun {
    int start;
    int end;
    ParagraphStyle style;
  };
  struct Link {
    int start;
    int end;
    std::string url;
    std::string tooltip;
  };

  // An empty holder.
  AttrString();
  // The text up to end (or its NUL); with setFont, the desktop's font at the
  // size (0: default) over all of it. Null text: an empty holder.
  AttrString(const char* text, const char* end, bool setFont, float fontSize);
  explicit AttrString(const char* text, bool setFont = false, float fontSize = 0);
  // The text in a markup style: fontForStyle, and unless the style is a
  // link's (whose colour and underline come with the link), its underline
  // and, when it names a colour or a fallback name is given, the style's
  // colour, falling back to the fallback name's, or to "#808080" without
  // one. Null text ends the process.
  AttrString(const char* text, const char* end, const plat::Markup::Style& style,
             const char* fallbackColour);
  // As above; null text gives an empty holder.
  AttrString(const char* text, const plat::Markup::Style& style, const char* fallbackColour);
  ~AttrString();
  AttrString(AttrString&& other) noexcept;
  AttrString& operator=(AttrString&& other) noexcept;
  AttrString(const AttrString&) = delete;
  AttrString& operator=(const AttrString&) = delete;

  bool isNull() const { return !attrs_; }
  const std::string& utf8() const { return text_; }
  int length() const { return static_cast<int>(text_.size()); }
  // Null for an empty holder.
  PangoAttrList* attributes() const { return attrs_; }
  // Ranges without an entry have the default paragraph style.
  const std::vector<ParagraphRun>& paragraphs() const { return paragraphs_; }
  const std::vector<Link>& links() const { return links_; }
  // The link at a byte index, or null.
  const Link* linkAt(int index) const;

  // Each of these applies to the whole current text.
  void setFontSize(float size);
  void setBoldFontSize(float size);
  void setFont(const PangoFontDescription* font);
  // Takes the attribute.
  void addAttribute(PangoAttribute* attribute);
  void setColour(const Rgba& colour);
  void setUnderline();
  // A link: the URL, its tooltip, the colour of the name (falling back to
  // the theme's "linkText") and an underline.
  void setLink(const char* url, const char* tooltip, const char* colourName);
  // The paragraph style at the start (a copy), or the default one.
  ParagraphStyle paragraphStyle() const;
  void setParagraphStyle(const ParagraphStyle& style);
  void setIndent(float indent);
  void setLineSpacing(float spacing);
  void setLineBreakMode(LineBreak mode);
  void setAlignment(TextAlign alignment);
  // The attribute of a PangoAttrType at the start (owned by the list), or
  // null.
  const PangoAttribute* attribute(int type) const;

  // Adds the other string's text, attributes, paragraphs and links at the
  // end. An empty holder becomes an empty string first.
  void append(const AttrString& other);

 private:
  void init(const char* text, const char* end);
  // Puts an attribute over the whole text, replacing those of its type.
  void change(PangoAttribute* attribute);

  std::string text_;
  PangoAttrList* attrs_ = nullptr;
  std::vector<ParagraphRun> paragraphs_;
  std::vector<Link> links_;
};

// The colour of a colour name or colour text ("#rrggbb", theme names) as
// the colour service knows it; false when nobody does.
bool colourByName(const char* name, Rgba& out);

// A Pango layout of the string, with the first paragraph's style (a layout
// has one). A null context measures on the thread's cairo font map, at 96
// dpi, which needs no display. The caller unrefs it.
PangoLayout* makeLayout(const AttrString& string, PangoContext* context = nullptr);

}  // namespace ui
