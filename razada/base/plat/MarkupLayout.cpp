/*
 * Breaks parsed paragraphs into word-wrapped lines and passes each piece with its rectangle to a
 * Renderer. beginParagraph sets the margins and the starting point; text() and link() then place
 * runs one after another from x_ and y_, which carry over between calls. For each piece, layOut
 * asks fitLine how much fits, and fitLine uses search to find the break with few measurements.
 */
#include "plat/MarkupLayout.h"

#include <algorithm>
#include <cstring>

namespace plat {
namespace Markup {

namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// UTF-8 bytes after the first one of a character have the form 10xxxxxx.
bool isContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Pixel arithmetic on sizes that come from markup and renderers saturates
// instead of overflowing.
int32_t sat(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// Single precision, cut toward zero; out-of-range and NaN values saturate.
int32_t marginOf(float indent, int32_t lineHeight) {
  float f = indent * static_cast<float>(lineHeight);
  // NaN is the one value unequal to itself and gives 0. These tests come before the cast because
  // converting NaN or an out-of-range float to an integer is undefined. An indent of 1.5 at line
  // height 17 gives 25.
  if (f != f) return 0;
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

}  // namespace

Renderer::~Renderer() = default;

Layout::Layout(Renderer& renderer, int32_t width)
    : renderer_(renderer), width_(width > 0 ? width : INT32_MAX) {}

void Layout::beginParagraph(int32_t alignment, float leftIndent, float rightIndent) {
  renderer_.beginParagraph(alignment, leftIndent, rightIndent);
  int32_t h = renderer_.lineHeight();
  leftMargin_ = marginOf(leftIndent, h);
  rightMargin_ = marginOf(rightIndent, h);
  lineRight_ = sat(int64_t{width_} - rightMargin_);
  x_ = leftMargin_;
  if (paragraphCount_ == 0) {
    paragraphCount_ = 1;
  } else {
    // Moves below the last line of the previous paragraph: from y 0 with line height 15 and
    // spacing 5 to y 20. A paragraph without text has height 0 and adds the spacing alone.
    y_ = sat(int64_t{y_} + renderer_.paragraphSpacing() + currentLineHeight_);
    ++paragraphCount_;
  }
  ++lineCount_;
  currentLineHeight_ = 0;
}

void Layout::endParagraph(bool) { renderer_.endParagraph(leftMargin_, rightMargin_); }

void Layout::text(const Style& style, const char* text) {
  // Must come first, since lineHeight() and measure() answer for the current style.
  renderer_.setStyle(style, nullptr, text);
  layOut(text, nullptr);
}

void Layout::link(const Style& style, const char* url, const char* text) {
  renderer_.setStyle(style, url, text);
  layOut(text ? text : url, url);
}

void Layout::end() { renderer_.end(); }

void Layout::newLine() {
  x_ = leftMargin_;
  // The tallest run on the line decides the step.
  y_ = sat(int64_t{y_} + currentLineHeight_);
  ++lineCount_;
  currentLineHeight_ = 0;
}

void Layout::layOut(const char* text, const char* url) {
  int32_t h = renderer_.lineHeight();
  if (!text || !*text) return;
  const char* end = text + std::strlen(text);
  const char* p = text;
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', end - p));
    if (!lineEnd) lineEnd = end;
    int32_t w = 0;
    // May shorten the piece and may also start a new line, so the rectangle is built only
    // afterwards. On false not even one character fits, and the rest of the run is dropped.
    if (!fitLine(p, lineEnd, int64_t{lineRight_} - x_, w)) return;
    rfb::Rect r(x_, y_, sat(int64_t{x_} + w), sat(int64_t{y_} + h));
    if (url)
      renderer_.drawLink(url, p, lineEnd, r, lineCount_ - 1);
    else
      renderer_.drawText(p, lineEnd, r, lineCount_ - 1);
    x_ = r.br.x;
    extentRight_ = std::max(extentRight_, r.br.x);
    extentBottom_ = std::max(extentBottom_, r.br.y);
    // Counts for an empty piece too, which gives blank lines their height.
    currentLineHeight_ = std::max(currentLineHeight_, h);
    // No new line here: the next run continues at x_.
    if (lineEnd == end) return;
    newLine();
    if (*lineEnd == '\n') {
      // White space after a line feed is the author's and stays.
      p = lineEnd + 1;
    } else {
      // White space at a wrap is dropped so that the next line starts with a word.
      p = lineEnd;
      while (p < end && isWhite(*p)) ++p;
    }
  }
}

bool Layout::fitLine(const char*& p, const char*& lineEnd, int64_t avail, int32_t& w) {
  for (bool retried = false;; retried = true) {
    if (p == lineEnd) {
      w = 0;
      return true;
    }
    int32_t measured = 0;
    const char* e = search(p, lineEnd, avail, Boundary::kWord, measured);
    if (e == lineEnd && avail >= 0) {
      w = measured;
      return true;
    }
    // The break found may include white space, which is cut off and the remainder measured again.
    const char* b = e;
    while (b > p && isWhite(b[-1])) --b;
    if (b != p) {
      w = renderer_.measure(p, b);
      lineEnd = b;
      return true;
    }
    // Not one whole word fits: try again on a line of its own.
    if (retried || x_ == leftMargin_) break;
    int32_t oldX = x_;
    newLine();
    while (p < lineEnd && isWhite(*p)) ++p;
    // Adds the width regained by the new line: with right edge 200, left margin 10 and x 150,
    // avail grows from 50 to 190.
    avail += int64_t{oldX} - leftMargin_;
  }
  // The word is wider than the line: break it between characters.
  int32_t measured = 0;
  const char* e = search(p, lineEnd, avail, Boundary::kChar, measured);
  if (e == lineEnd && avail >= 0) {
    w = measured;
    return true;
  }
  // Steps back to the start of a character so that no UTF-8 sequence is split.
  const char* b = e == p ? p : e - 1;
  while (b > p && isContinuation(*b)) --b;
  if (b == p) return false;
  w = renderer_.measure(p, b);
  lineEnd = b;
  return true;
}

// A binary search whose guesses come from the average byte width: with 90 pixels left and 3.0 per
// byte it first tries byte 30. Each guess is widened to the boundaries q and c around it. If the
// text up to c is too wide, the range ends at q, otherwise it starts after c, so it shrinks each
// time.
const char* Layout::search(const char* s, const char* t, int64_t avail, Boundary kind, int32_t& w) {
  const char* lo = s;
  int64_t n = t - s;
  w = 0;
  while (n > 0) {
    double estimate = static_cast<double>(avail) / bytesWidth_;
    estimate = std::clamp(estimate, 0.0, 2147483647.0);
    // The estimate counts from s, so it is shifted to count from lo.
    int64_t k = static_cast<int64_t>(estimate) + (s - lo);
    k = std::max<int64_t>(std::min<int64_t>(k, n - 1), 0);
    const char* pos = lo + k;
    const char* limit = lo + n;
    const char* c = pos;
    const char* q = pos;
    if (kind == Boundary::kWord) {
      while (c < limit && !isWhite(*c)) ++c;
      while (q > lo && !isWhite(q[-1])) --q;
    } else {
      while (c < limit && isContinuation(*c)) ++c;
      while (q > lo && isContinuation(*q)) --q;
    }
    w = renderer_.measure(s, c);
    // The lower limit keeps the division above from ever meeting zero.
    if (c != s && w != 0) bytesWidth_ = std::max(static_cast<double>(w) / (c - s), 0.01);
    if (w > avail) {
      n = q - lo;
    } else {
      if (c == limit) return c;
      n = limit - (c + 1);
      lo = c + 1;
    }
    if (n == 0 && lo != c) {
      // w was measured up to c, so it is taken again for lo.
      w = renderer_.measure(s, lo);
      return lo;
    }
  }
  return lo;
}

}  // namespace Markup
}  // namespace plat
