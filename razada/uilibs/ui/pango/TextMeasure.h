#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/Markup.h"
#include "ui/Geometry.h"

typedef struct _cairo cairo_t;
typedef struct _PangoFontDescription PangoFontDescription;

namespace ui {

class AttrString;
struct Rgba;

// Answers how much room a styled text needs, on the calling thread's own
// PangoCairo font map: no display is needed, and threads share nothing.
// Sizes are logical pixels. Layouts ask the same question many times, so
// each thread remembers its answers by text, attributes and box.
class TextMeasure {
 public:
  // The behaviour takes part in the memo key only (-1: the latest).
  explicit TextMeasure(int behaviour = -1) : behaviour_(behaviour) {}

  // The used size in a box of width x height. padding is kept free at both
  // ends of each line; a negative padding keeps the thread's current one.
  DSize measure(const AttrString& text, float padding, double width, double height);
  DSize sizeForWidth(const AttrString& text, float width, float padding);
  DSize sizeForHeight(const AttrString& text, float height, float padding);
  // A plain text in one font on unbounded lines of the given height (at
  // least 1); the thread's padding stays.
  DSize sizeWithFont(const char* text, const PangoFontDescription* font, float height);
  // Rounded up.
  int heightForWidth(const AttrString& text, int width, int padding);
  int widthForHeight(const AttrString& text, int height, int padding);
  // The width of the text on one line.
  int lineWidth(const AttrString& text, int padding);
  // The default line height of a font, truncated.
  int lineHeight(const PangoFontDescription* font);
  int lineHeight(const plat::Markup::Style& style);

  // Forgets the calling thread's answers.
  static void clearMemo();
  // Answers remembered by the calling thread (for tests and benchmarks).
  static size_t memoSize();

 private:
  int behaviour_;
};

// The layouts drawTextInRect keeps on the calling thread (for tests and
// benchmarks): how many it made and reused, and how many it holds.
struct TextLayoutStats {
  // Layouts held at most; the least recently drawn goes first.
  static constexpr size_t kLimit = 1024;
  size_t made = 0;
  size_t reused = 0;
  size_t held = 0;
};
TextLayoutStats textLayoutStats();

// Fonts, the theme's colours or the screen's resolution changed: every
// thread forgets its measured answers and drawn layouts.
void textStyleChanged();

// Draws a text in a markup style into the rectangle {left, top, right,
// bottom}, cut at the tail: alignment 0 left, 1 centre, 2 right; centring 1
// puts it in the middle vertically; height 0 measures it. colour may be null
// ("contentText"). Returns where it drew; an empty or null text draws nothing.
DRect drawTextInRect(cairo_t* cr, const char* text, const plat::Markup::Style& font,
                     const Rgba* colour, int left, int top, int right, int bottom, int alignment,
                     int centring, int height);

}  // namespace ui
