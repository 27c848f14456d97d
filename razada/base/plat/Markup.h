#pragma once

#include <cstdint>
#include <vector>

#include "plat/DString.h"
#include "plat/String.h"

namespace plat {

// The small HTML-like markup of dialog texts: paragraphs with alignment and
// indents, bold, italic and underlined runs, colours, sizes, line breaks and
// links. Writers build it, the parser turns it into styled paragraphs.
namespace Markup {

struct Style {
  static constexpr uint32_t kItalic = 1;
  static constexpr uint32_t kUnderline = 2;
  static constexpr uint32_t kLink = 4;
  static constexpr int32_t kNormalSize = 120;  // tenths of a point
  static constexpr int32_t kNormalWeight = 400;
  static constexpr int32_t kBold = 700;

  uint32_t flags = 0;
  int32_t size = kNormalSize;
  int32_t weight = kNormalWeight;
  String colour;      // as written in the markup, or null
  String background;  // likewise

  Style() = default;
  Style(uint32_t flags_, int32_t size_, int32_t weight_, const char* colour_ = nullptr,
        const char* background_ = nullptr)
      : flags(flags_), size(size_), weight(weight_), colour(colour_), background(background_) {}

  bool isDefault() const;
  friend bool operator==(const Style& a, const Style& b);
};

// A stretch of text in one style; link runs carry their URL.
struct Run {
  DString text;
  String link;
  Style style;
};

struct Paragraph {
  int32_t alignment = 0;  // 0 left, 1 centre, 2 right, 3 justify
  float rightIndent = 0;  // in line heights
  float leftIndent = 0;
  std::vector<Run> runs;
};

// Receives parsed markup paragraph by paragraph.
class Handler {
 public:
  virtual ~Handler();
  virtual void beginParagraph(int32_t alignment, float leftIndent, float rightIndent) = 0;
  virtual void endParagraph(bool last) = 0;
  virtual void text(const Style& style, const char* text) = 0;
  // text may be null: the URL then stands for itself.
  virtual void link(const Style& style, const char* url, const char* text) = 0;
  virtual void end() = 0;
};

class Parser {
 public:
  virtual ~Parser();
  // Hands the paragraphs to the handler (which may be null). Bad markup is
  // logged and delivers nothing: false.
  virtual bool parse(const char* markup, Handler* handler);
  // Throws a plat::Exception for bad markup.
  virtual void parseParagraphs(const char* markup, std::vector<Paragraph>& out) = 0;
};

class ParserHtml : public Parser {
 public:
  void parseParagraphs(const char* markup, std::vector<Paragraph>& out) override;
};

// The process-wide parser. Parsing changes the XML unit's process-wide
// options for its duration, so markup is parsed on one thread at a time.
Parser& parser();

// The plain text of a markup text; paragraphs are not separated, line
// breaks become line feeds. Bad markup leaves it empty.
class Stripper : public DString, public Handler {
 public:
  explicit Stripper(const char* markup);

  void beginParagraph(int32_t, float, float) override {}
  void endParagraph(bool) override {}
  void text(const Style& style, const char* text) override;
  void link(const Style& style, const char* url, const char* text) override;
  void end() override {}
};

class LinkCallback {
 public:
  virtual ~LinkCallback();
  virtual void onLink(const char* url) = 0;
};

// The style attribute text of a style: font size as a percentage of the
// normal size, weight, then italic, underline and colours when set.
String styleText(const Style& style);

// Writers; all append to out. Texts are XML-escaped (invalid UTF-8 repaired);
// null texts write nothing.
void escape(DString& out, const char* text);
void colourSpan(DString& out, const char* markup, const char* colour, int32_t size);
void colourSpanText(DString& out, const char* text, const char* colour, int32_t size);
void span(DString& out, const char* markup, const Style& style);
void spanText(DString& out, const char* text, const Style& style);
void bold(DString& out, const char* text, const char* colour, int32_t size);
void divStart(DString& out, int32_t alignment, const Style* style);
void link(DString& out, const char* text, const char* url, const char* colour);
void linkStyled(DString& out, const char* text, const char* url, const Style& style);

}  // namespace Markup

// Opens activated links in the system's handler for their scheme.
class LinkCbOpenUrl : public Markup::LinkCallback {
 public:
  void onLink(const char* url) override;
  // The instance dialogs hand to their rich-text elements.
  static LinkCbOpenUrl& instance();
};

// Removes the "&" marks of a control label in place ("&&" stands for "&")
// and answers the code point after the first mark, or 0; its position in the
// changed label goes to *position when given.
uint32_t stripMnemonic(char* label, int* position = nullptr);

}  // namespace plat
