/*
 * Reads a small HTML-like markup into styled paragraphs and writes the same markup from plain
 * text. Parser::parse gets the paragraphs from parseParagraphs, which wraps the text in a body
 * element, has the XML unit build a tree and lets Walker flatten it; parse then replays the list
 * to a Handler. The writers work the other way: they escape the text and wrap it in elements whose
 * style text, from styleText, is in the form applyProperty reads back. At the end come the link
 * opener and the clean-up of "&" marks in labels.
 */
#include "plat/Markup.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "os/Url.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/NumParse.h"
#include "plat/StrUtil.h"
#include "plat/Utf8.h"
#include "xml/Common.h"
#include "xml/Node.h"
#include "xml/Parser.h"
#include "xml/Writer.h"

namespace plat {
namespace Markup {

namespace {

LogSrc vlog("MarkupParser");

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A copy without surrounding spaces, tabs, carriage returns and line feeds.
DString trimmed(const char* start, const char* end) {
  while (start < end && isBlank(*start)) ++start;
  while (end > start && isBlank(end[-1])) --end;
  DString out;
  out.append(start, static_cast<int>(end - start));
  return out;
}

bool nameIs(const char* name, const char* wanted) { return xml::equalsNoCase(name, wanted); }

// size * 100 / 120 or size * 120 / 100, rounded half away from zero.
int32_t scaleRounded(int64_t value, int64_t mul, int64_t div) {
  // Works on the magnitude and puts the sign back, so both signs round alike: 33 * 120 / 100 is
  // (3960 + 50) / 100 = 40, and -33 gives -40. The 64-bit product leaves room for a full int32_t
  // size times 120.
  int64_t n = value * mul;
  int64_t q = (n < 0 ? -n : n);
  q = (q + div / 2) / div;
  q = n < 0 ? -q : q;
  if (q > INT32_MAX) return INT32_MAX;
  if (q < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(q);
}

// The number at the start of a text, or 0 when there is none.
int32_t leadingInt(const char* text, const char** after = nullptr) {
  // Trailing text such as a unit is ignored. A failed parse resets the cursor too, so *after then
  // points at the start of the text.
  int32_t v = 0;
  const char* c = text;
  if (!parseInt(v, c, 10)) {
    v = 0;
    c = text;
  }
  if (after) *after = c;
  return v;
}

float leadingFloat(const char* text) {
  const char* p = text;
  // std::from_chars takes no leading plus sign, so it is skipped here. Parsing stops at the first
  // foreign character, so "2.5em" gives 2.5; a value out of range gives 0.
  if (*p == '+') ++p;
  float v = 0;
  auto r = std::from_chars(p, p + std::strlen(p), v);
  return r.ec == std::errc() ? v : 0.0f;
}

// One name:value pair of a style attribute; the value already trimmed.
void applyProperty(Style& style, const char* name, const char* value) {
  // Names arrive untrimmed, as in " font-size" after "; ", hence the substring tests. They are
  // case-sensitive, while the values are compared without regard to case.
  if (std::strstr(name, "font-style")) {
    if (xml::equalsNoCase(value, "normal"))
      style.flags = 0;
    else if (xml::equalsNoCase(value, "italic"))
      style.flags |= Style::kItalic;
  } else if (std::strstr(name, "font-size")) {
    int32_t v = 0;
    const char* c = value;
    if (!parseInt(v, c, 10)) return;
    // A percentage is relative to the normal size of 120, so "110%" becomes 132; a bare number is
    // taken as the size itself. Without a number the size stays as it was.
    style.size = *c == '%' ? scaleRounded(v, 120, 100) : v;
  } else if (std::strstr(name, "font-weight")) {
    style.weight = leadingInt(value);
  } else if (std::strstr(name, "text-decoration")) {
    if (xml::equalsNoCase(value, "underline")) style.flags |= Style::kUnderline;
  } else if (std::strstr(name, "background-color")) {
    // This name contains "color" as well, so its test must stay ahead of the next one, or
    // backgrounds would be stored as text colours.
    setStr(style.background, value);
  } else if (std::strstr(name, "color")) {
    setStr(style.colour, value);
  }
}

// Calls fn(name, trimmed value) for each "name:value" part between ";".
template <typename Fn>
void forEachProperty(const char* text, Fn fn) {
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, ';');
    if (!end) end = p + std::strlen(p);
    // The search ends at the semicolon, so a part without a colon is skipped instead of borrowing
    // the colon of the next part. Only the first colon splits: "color:red; font-size:110%" gives
    // "color" with "red", then " font-size" with "110%".
    const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(end - p)));
    if (colon) {
      DString name;
      name.append(p, static_cast<int>(colon - p));
      DString value = trimmed(colon + 1, end);
      fn(name.c_str(), value.c_str());
    }
    // Steps over the semicolon, or stays on the terminator so that the loop ends.
    p = *end ? end + 1 : end;
  }
}

void applyStyleText(Style& style, const char* text) {
  forEachProperty(text,
                  [&](const char* name, const char* value) { applyProperty(style, name, value); });
}

// Keeps white space while markup is parsed and restores the usual options
// however the parse ends.
class KeepWhitespace {
 public:
  // The two calls differ only in the third argument. The destructor writes fixed values and
  // remembers none, so the end of a nested instance would also end the effect of the outer one.
  KeepWhitespace() { xml::setGlobalOptions(0, true, false, true); }
  ~KeepWhitespace() { xml::setGlobalOptions(0, true, true, true); }
};

// Flattens the element tree into a list of paragraphs. Text and breaks collect in current_, which
// moves to out_ when a div starts after text, when a div ends, or at the end of the body.
class Walker {
 public:
  explicit Walker(std::vector<Paragraph>& out) : out_(out) {}

  void run(const xml::Node& body) {
    Style s;
    walk(body, s);
    // Text after the last div has no closing div to store it. The test keeps an empty body from
    // producing a paragraph.
    if (!current_.runs.empty()) out_.push_back(std::move(current_));
  }

 private:
  void endParagraph(Style& s) {
    out_.push_back(std::move(current_));
    // A move leaves the alignment and indents in place, so a fresh object is needed to keep them
    // from leaking into the next paragraph.
    current_ = Paragraph();
    s = Style();
  }

  // Alignment and indents belong to the paragraph and go into current_; other properties go into
  // the text style. An alignment not tested here, "left" included, leaves the current value, which
  // is 0 in a new paragraph.
  void divStyle(const char* text, Style& s) {
    forEachProperty(text, [&](const char* name, const char* value) {
      if (std::strstr(name, "text-align")) {
        if (xml::equalsNoCase(value, "right"))
          current_.alignment = 2;
        else if (xml::equalsNoCase(value, "center"))
          current_.alignment = 1;
        else if (xml::equalsNoCase(value, "justify"))
          current_.alignment = 3;
      } else if (std::strstr(name, "padding-left")) {
        current_.leftIndent = leadingFloat(value);
      } else if (std::strstr(name, "padding-right")) {
        current_.rightIndent = leadingFloat(value);
      } else {
        applyProperty(s, name, value);
      }
    });
  }

  void addText(const char* text, const Style& style, const char* link) {
    Run r;
    r.text.append(text);
    r.style = style;
    if (link) {
      // A set link is what makes parse() call link() instead of text() for this run.
      r.link = String(link);
      r.style.flags |= Style::kLink;
    }
    current_.runs.push_back(std::move(r));
  }

  void lineBreak() {
    // The line feed joins the run before it and so shares its style. With no run yet in the
    // paragraph, it gets one in the default style.
    if (current_.runs.empty()) {
      Run r;
      r.text.append("\n");
      current_.runs.push_back(std::move(r));
    } else {
      current_.runs.back().text.append("\n");
    }
  }

  // s is the style handed down by the parent; spans and divs change it (and
  // reset it afterwards), other elements work on this walk's own copy.
  void walk(const xml::Node& n, Style& s) {
    Style l = s;
    const char* self = n.name();
    bool isLink = nameIs(self, "a");
    // These elements may carry attributes that are not handled below, such as href, or the class
    // that parseParagraphs puts on the body. On the others an unknown attribute rejects the whole
    // text.
    bool lenient = isLink || nameIs(self, "div") || nameIs(self, "span") || nameIs(self, "body");
    int count = n.entryCount();
    for (int i = 0; i < count; ++i) {
      xml::Node::Entry e = n.entry(i);
      switch (e.kind) {
        case xml::kEntryAttribute: {
          const char* name = e.attribute.name;
          const char* value = e.attribute.value ? e.attribute.value : "";
          if (nameIs(name, "style")) {
            // For a div or span, child() has already applied this text to s, and l was copied from
            // it. For other elements this is where a style attribute takes effect, and it ends
            // with l.
            applyStyleText(l, value);
          } else if (nameIs(name, "color")) {
            setStr(l.colour, value);
            // child() walks nested spans and divs from s, not from l, so the value must be in both
            // to reach them.
            setStr(s.colour, value);
          } else if (nameIs(name, "size")) {
            l.size = leadingInt(value);
            s.size = l.size;
          } else if (!lenient) {
            throw ExceptionFmt("Unexpected attribute (%s = %s)", name, value);
          }
          break;
        }
        case xml::kEntryText:
          // Only text directly inside the link element becomes a link run; text in a nested
          // element is added by that element's own walk. child() has made sure that href exists.
          addText(e.text, l, isLink ? n.getAttribute("href") : nullptr);
          break;
        case xml::kEntryRawSection:
          throw ExceptionFmt("Unexpected node type %d", 3);
        case xml::kEntryChild:
          child(e.child, s, l);
          break;
        default:
          break;
      }
    }
  }

  // Divs and spans work on s and leave it at the defaults, not at its earlier value. The inline
  // elements mark l, walk with it and then take l back from s. A tag not listed here rejects the
  // whole text.
  void child(const xml::Node& c, Style& s, Style& l) {
    const char* name = c.name();
    if (nameIs(name, "div")) {
      // Text in front of a div is a paragraph of its own. It must be closed before divStyle runs,
      // or it would receive the alignment of the div, and the reset in endParagraph would wipe the
      // style of the div.
      if (!current_.runs.empty()) endParagraph(s);
      if (const char* style = c.getAttribute("style")) divStyle(style, s);
      walk(c, s);
      // Runs even when nothing was collected, so an empty div gives an empty paragraph. A div
      // whose only content is another div gives two: the inner one, then an empty one.
      endParagraph(s);
      return;
    }
    if (nameIs(name, "span")) {
      if (const char* style = c.getAttribute("style")) applyStyleText(s, style);
      walk(c, s);
      s = Style();
      return;
    }
    // Nothing to mark here: walk() reads the colour and size attributes. The branch keeps the tag
    // from being rejected below.
    if (nameIs(name, "font")) {
    } else if (nameIs(name, "br")) {
      lineBreak();
    } else if (nameIs(name, "b")) {
      l.weight = Style::kBold;
    } else if (nameIs(name, "i")) {
      l.flags |= Style::kItalic;
    } else if (nameIs(name, "u")) {
      l.flags |= Style::kUnderline;
    } else if (nameIs(name, "a")) {
      if (!c.hasAttribute("href")) throw Exception("Invalid hyperlink spec!");
    } else {
      throw ExceptionFmt("Unexpected tag %s", name ? name : "");
    }
    walk(c, l);
    // Ends the effect of the element: for plain text, a bold word and plain text again, the weight
    // goes 400, 700, 400.
    l = s;
  }

  std::vector<Paragraph>& out_;
  Paragraph current_;
};

}  // namespace

bool Style::isDefault() const { return *this == Style(); }

bool operator==(const Style& a, const Style& b) {
  return a.flags == b.flags && a.size == b.size && a.weight == b.weight && a.colour == b.colour &&
         a.background == b.background;
}

Handler::~Handler() = default;

Parser::~Parser() = default;

bool Parser::parse(const char* markup, Handler* handler) {
  std::vector<Paragraph> paragraphs;
  try {
    // The whole text is parsed before the first callback, so an error in the last paragraph still
    // leaves the handler untouched.
    parseParagraphs(markup, paragraphs);
  } catch (const Exception& e) {
    vlog.error("Invalid markup (%s): ### %s ###", e.msg(), markup ? markup : "");
    return false;
  }
  if (!handler) return true;
  // When there are no paragraphs, the handler gets end() alone.
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    const Paragraph& p = paragraphs[i];
    handler->beginParagraph(p.alignment, p.leftIndent, p.rightIndent);
    for (const Run& r : p.runs) {
      if (r.link)
        handler->link(r.style, r.link.get(), r.text.c_str());
      else
        handler->text(r.style, r.text.c_str());
    }
    handler->endParagraph(i + 1 == paragraphs.size());
  }
  handler->end();
  return true;
}

void ParserHtml::parseParagraphs(const char* markup, std::vector<Paragraph>& out) {
  // XML needs a single root, and the body element provides it for loose text and several divs. The
  // markup begins on the third line of this document, which matters when reading the line in an
  // error message.
  DString doc("%s\n<body class=\"mui-markup\">%s</body>", "<?xml version=\"1.0\"?>\n",
              markup ? markup : "");
  xml::ParseResult result;
  xml::Node body;
  {
    // The block ends the changed options right after the parse, before errors are thrown or the
    // tree is walked.
    KeepWhitespace keep;
    body = xml::parseText(doc.c_str(), "body", &result);
  }
  if (result.code != 0)
    throw Exception(1, "XML error %i:%i %s", result.line, result.column,
                    xml::errorText(result.code));
  // Collects in a local list so that out stays unchanged when the walk throws.
  std::vector<Paragraph> paragraphs;
  Walker(paragraphs).run(body);
  for (Paragraph& p : paragraphs) out.push_back(std::move(p));
}

Parser& parser() {
  static ParserHtml instance;
  return instance;
}

Stripper::Stripper(const char* markup) {
  reserve(static_cast<int32_t>(strLen(markup) + 1));
  // The callbacks arrive while this constructor runs, so the overrides of Stripper are used, never
  // those of a class derived from it.
  parser().parse(markup, this);
}

void Stripper::text(const Style&, const char* text) { append(text); }

void Stripper::link(const Style&, const char* url, const char* text) { append(text ? text : url); }

LinkCallback::~LinkCallback() = default;

String styleText(const Style& style) {
  // Reverses the percent rule of applyProperty: 132 is written as 110% and read back as 132. Whole
  // percents can shift other sizes by one: 123 becomes 103%, which reads back as 124.
  DString out("font-size:%d%%;font-weight:%d;", scaleRounded(style.size, 100, 120), style.weight);
  // kLink gets no property, since the parser sets it from the link element.
  if (style.flags & Style::kItalic) out.append("font-style:italic;");
  if (style.flags & Style::kUnderline) out.append("text-decoration:underline;");
  if (style.colour) out.appendf("color:%s;", style.colour.get());
  if (style.background) out.appendf("background-color:%s;", style.background.get());
  return out.take();
}

void escape(DString& out, const char* text) {
  if (!text) return;
  xml::EscapeBuffer buf;
  out.append(buf.escape(text));
}

// Takes finished markup and does not escape it; plain text goes through colourSpanText. With no
// colour and the normal size, no element is written.
void colourSpan(DString& out, const char* markup, const char* colour, int32_t size) {
  if (!colour && size == Style::kNormalSize) {
    out.append(markup);
    return;
  }
  span(out, markup, Style(0, size, Style::kNormalWeight, colour));
}

void colourSpanText(DString& out, const char* text, const char* colour, int32_t size) {
  DString escaped;
  escape(escaped, text);
  colourSpan(out, escaped.c_str(), colour, size);
}

void span(DString& out, const char* markup, const Style& style) {
  if (style.isDefault()) {
    out.append(markup);
    return;
  }
  String s = styleText(style);
  out.appendf("<span style=\"%s\">%s</span>", s.get(), markup ? markup : "");
}

void spanText(DString& out, const char* text, const Style& style) {
  DString escaped;
  escape(escaped, text);
  span(out, escaped.c_str(), style);
}

void bold(DString& out, const char* text, const char* colour, int32_t size) {
  // Bold must be inside the span. A span writes its font-weight each time, so the other way round
  // its 400 would replace the bold weight.
  DString b("<b>");
  escape(b, text);
  b.append("</b>");
  colourSpan(out, b.c_str(), colour, size);
}

// Leaves the div open: the caller appends the content and the closing tag. Alignments other than
// 0, 1 and 2 are written as justify.
void divStart(DString& out, int32_t alignment, const Style* style) {
  const char* align = alignment == 0   ? "left"
                      : alignment == 1 ? "center"
                      : alignment == 2 ? "right"
                                       : "justify";
  out.appendf("<div style=\"text-align:%s", align);
  if (style) {
    String s = styleText(*style);
    out.appendf(";%s", s.get());
  }
  out.append("\">");
}

namespace {

// Finishes the start tag that both callers leave open after the attributes. A null text shows the
// URL instead.
void linkBody(DString& out, const char* text, const char* url) {
  out.append(">");
  escape(out, text ? text : url);
  out.append("</a>");
}

}  // namespace

void link(DString& out, const char* text, const char* url, const char* colour) {
  out.append("<a href=\"");
  escape(out, url);
  out.append("\"");
  if (colour) out.appendf(" style=\"color:%s\"", colour);
  linkBody(out, text, url);
}

void linkStyled(DString& out, const char* text, const char* url, const Style& style) {
  out.append("<a href=\"");
  escape(out, url);
  String s = styleText(style);
  out.appendf("\" style=\"%s\"", s.get());
  linkBody(out, text, url);
}

}  // namespace Markup

void LinkCbOpenUrl::onLink(const char* url) { os::openUrl(url); }

LinkCbOpenUrl& LinkCbOpenUrl::instance() {
  static LinkCbOpenUrl cb;
  return cb;
}

// Reads with r and writes with w, which never gets ahead of r, so one buffer is enough. "Save &&
// &Exit" becomes "Save & Exit" and gives the code of "E" with position 7, counted in bytes.
// *position is written only when a mark is found.
uint32_t stripMnemonic(char* label, int* position) {
  if (!label) return 0;
  uint32_t result = 0;
  bool marked = false;
  char* w = label;
  const char* r = label;
  while (*r) {
    if (*r != '&') {
      *w++ = *r++;
      continue;
    }
    ++r;
    // A lone "&" at the end marks nothing and is dropped.
    if (!*r) break;
    if (*r == '&') {
      *w++ = *r++;
      continue;
    }
    // Later marks are removed as well, but only the first one sets the result.
    if (!marked) {
      marked = true;
      if (position) *position = static_cast<int>(w - label);
      uint8_t lead = static_cast<uint8_t>(*r);
      if (lead < 0x80) {
        result = lead;
      } else {
        const char* c = r + 1;
        int32_t cp = utf8Decode(lead, c, std::strlen(r));
        // An undecodable sequence gives 0, yet its bytes stay in the label.
        result = cp < 0 ? 0 : static_cast<uint32_t>(cp);
      }
    }
    *w++ = *r++;
  }
  *w = 0;
  return result;
}

}  // namespace plat
