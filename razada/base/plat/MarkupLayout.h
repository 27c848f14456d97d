#pragma once

#include <cstdint>

#include "plat/Markup.h"
#include "rfb/Rect.h"

namespace plat {
namespace Markup {

// What the layout needs of whoever measures and draws text.
class Renderer {
 public:
  virtual ~Renderer();
  virtual void beginParagraph(int32_t alignment, float leftIndent, float rightIndent) = 0;
  // The paragraph's margins in pixels.
  virtual void endParagraph(int32_t leftMargin, int32_t rightMargin) = 0;
  // Before each run is laid out; url is null for plain text.
  virtual void setStyle(const Style& style, const char* url, const char* text) = 0;
  // Of the current style.
  virtual int32_t lineHeight() = 0;
  virtual int32_t paragraphSpacing() = 0;
  virtual int32_t measure(const char* start, const char* end) = 0;
  virtual void drawText(const char* start, const char* end, const rfb::Rect& rect,
                        int32_t line) = 0;
  virtual void drawLink(const char* url, const char* start, const char* end, const rfb::Rect& rect,
                        int32_t line) = 0;
  virtual void end() = 0;
};

// Lays parsed markup out into word-wrapped lines of a fixed width and hands
// every segment with its rectangle to the renderer, keeping the extent of
// what was laid out.
class Layout : public Handler {
 public:
  // A width of 0 or less leaves lines unlimited.
  Layout(Renderer& renderer, int32_t width);

  void beginParagraph(int32_t alignment, float leftIndent, float rightIndent) override;
  void endParagraph(bool last) override;
  void text(const Style& style, const char* text) override;
  void link(const Style& style, const char* url, const char* text) override;
  void end() override;

  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  int32_t extentRight() const { return extentRight_; }
  int32_t extentBottom() const { return extentBottom_; }
  int32_t paragraphCount() const { return paragraphCount_; }
  int32_t lineCount() const { return lineCount_; }
  double bytesWidth() const { return bytesWidth_; }

 private:
  enum class Boundary { kWord, kChar };

  void layOut(const char* text, const char* url);
  bool fitLine(const char*& p, const char*& lineEnd, int64_t avail, int32_t& w);
  const char* search(const char* s, const char* t, int64_t avail, Boundary kind, int32_t& w);
  void newLine();

  Renderer& renderer_;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t extentRight_ = 0;
  int32_t extentBottom_ = 0;
  int32_t leftMargin_ = 0;
  int32_t rightMargin_ = 0;
  int32_t lineRight_ = 0;
  int32_t width_;
  int32_t paragraphCount_ = 0;
  int32_t lineCount_ = 0;
  int32_t currentLineHeight_ = 0;
  // Running average width of one byte: break points are estimated from it
  // so that few measurements are needed.
  double bytesWidth_ = 3.0;
};

}  // namespace Markup
}  // namespace plat
