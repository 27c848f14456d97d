#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/Markup.h"
#include "plat/MarkupLayout.h"

namespace {

// Measures every byte as 7 pixels; lines are 13 high.
class Renderer : public plat::Markup::Renderer {
 public:
  void beginParagraph(int32_t, float, float) override {}
  void endParagraph(int32_t, int32_t) override {}
  void setStyle(const plat::Markup::Style&, const char*, const char*) override {}
  int32_t lineHeight() override { return 13; }
  int32_t paragraphSpacing() override { return 4; }
  int32_t measure(const char* start, const char* end) override {
    if (end < start) abort();
    return static_cast<int32_t>((end - start) * 7);
  }
  void drawText(const char* start, const char* end, const rfb::Rect& r, int32_t) override {
    check(start, end, r);
  }
  void drawLink(const char* url, const char* start, const char* end, const rfb::Rect& r,
                int32_t) override {
    if (!url) abort();
    check(start, end, r);
  }
  void end() override {}

 private:
  static void check(const char* start, const char* end, const rfb::Rect& r) {
    if (end < start || r.br.x < r.tl.x || r.br.y < r.tl.y) abort();
  }
};

}  // namespace

// Markup parses or is refused with an exception of the platform family; what
// parses lays out at any width and strips to text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int width = data[0] * 3;
  std::string markup(reinterpret_cast<const char*>(data + 1), size - 1);
  markup = markup.c_str();  // up to the first NUL, as the parser sees it
  std::vector<plat::Markup::Paragraph> paragraphs;
  bool parsed = true;
  try {
    plat::Markup::parser().parseParagraphs(markup.c_str(), paragraphs);
  } catch (const plat::Exception&) {
    parsed = false;
  }
  Renderer r;
  plat::Markup::Layout layout(r, width);
  if (plat::Markup::parser().parse(markup.c_str(), &layout) != parsed) abort();
  plat::Markup::Stripper stripped(markup.c_str());
  if (!parsed && !stripped.empty()) abort();
  return 0;
}
