#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mui/MuElement.h"
#include "plat/Uuid.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace muimisc {

using TokenMap = std::map<plat::Uuid, std::string>;
using TokenIds = std::set<plat::Uuid>;
using TokenNames = std::set<std::string>;

// Token names come from the label store, which the cloud can fill: they are
// shown as plain text, and one longer than this many bytes is cut (at a
// character) for display only.
constexpr size_t kTokenNameDisplayCap = 256;
std::string tokenDisplayName(const std::string& name);

// A cairo image surface of a headless control's drawing.
class ControlImage {
 public:
  ControlImage() = default;
  explicit ControlImage(cairo_surface_t* surface);  // takes it over
  ~ControlImage();
  ControlImage(const ControlImage&) = delete;
  ControlImage& operator=(const ControlImage&) = delete;
  ControlImage(ControlImage&& other) noexcept;
  ControlImage& operator=(ControlImage&& other) noexcept;

  int width() const;
  int height() const;
  // 0xAARRGGBB, premultiplied; 0 outside.
  uint32_t pixel(int x, int y) const;
  cairo_surface_t* surface() const { return surface_; }

 private:
  cairo_surface_t* surface_ = nullptr;
};

// Draws a control's paint function into a new image of the size.
template <class F>
ControlImage renderControl(mui::Size size, F&& paint);
cairo_t* beginRender(mui::Size size, cairo_surface_t** surface);
void endRender(cairo_t* cr);

template <class F>
ControlImage renderControl(mui::Size size, F&& paint) {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = beginRender(size, &surface);
  paint(cr);
  endRender(cr);
  return ControlImage(surface);
}

// The chosen tokens of a token edit as pills that flow in rows, each with
// its name and a close mark. Drawn with cairo, the same headless as on
// screen.
class TokenElem : public mui::MuElement {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void tokenRemoved(const plat::Uuid& id) = 0;
    virtual void newTokenRemoved(const std::string& name) = 0;
  };

  struct Token {
    plat::Uuid id;
    std::string name;
    int32_t width = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t clipWidth = 0;  // 0: not cut
    bool readOnly = false;
  };

  // Made through tokenElemFactory and added to the parent.
  static TokenElem* create(void* owner, mui::MuContainer* parent, const char* name,
                           Callback* callback, bool readOnly);

  TokenElem(void* owner, mui::MuContainer* parent, const char* name, Callback* callback,
            bool readOnly);

  void setSize(mui::Size size) override;
  int32_t textWidth(int32_t height) override;
  int32_t textHeight(int32_t width) override;
  const char* typeName() const override { return "tokens"; }
  plat::DString describeItems() override;
  bool runTestCommand(const char* command, const char* argument) override;
  bool mouseEvent(const qvutil::MouseEvent& event) override;
  // The name's width in pixels on a line of the pill's height.
  virtual int32_t measureText(const std::string& name);

  // known gains an empty name for an id it lacks.
  void setTokens(TokenMap& known, const TokenIds& ids, const TokenNames& newNames);
  void selectToken(int32_t index);
  void removeToken(int32_t index);
  void removeSelected();
  bool keyPressed(uint32_t keysym);
  void focusGained();
  void focusLost();
  void click(mui::Point point);
  void layoutTokens();
  void invalidateToken(int32_t index);

  // Geometry, pixels.
  static int32_t tokenHeight();
  static int32_t cornerRadius();
  int32_t shownWidth(const Token& t) const { return t.clipWidth ? t.clipWidth : t.width; }
  int32_t tokenWidth(const Token& t) const;
  int32_t nextX(const Token& t) const;
  mui::Rect tokenRect(const Token& t) const;
  mui::Rect textRect(const Token& t) const;
  mui::Rect closeRect(const Token& t) const;
  int32_t tokenIndexNear(mui::Point point) const;

  // Paints the pills that meet the damaged rectangle.
  void paint(cairo_t* cr, mui::Rect damage);

  bool readOnly() const { return readOnly_; }
  void* owner() const { return owner_; }
  bool acceptsFocus() const { return !readOnly_; }
  const std::vector<Token>& items() const { return items_; }
  int32_t selected() const { return selected_; }
  bool selectionValid() const { return selected_ >= 0 && selected_ < int32_t(items_.size()); }
  const char* deleteImage() const { return "token_delete"; }
  const char* deleteSelImage() const { return "token_delete_sel"; }

 protected:
  plat::Markup::Style textStyle() const;

 private:
  void moveSelection(int32_t to);

  void* owner_;
  Callback* callback_;
  bool readOnly_;
  std::vector<Token> items_;
  int32_t selected_ = -1;
};

using TokenElemFactory = std::unique_ptr<TokenElem> (*)(void* owner, mui::MuContainer* parent,
                                                        const char* name,
                                                        TokenElem::Callback* callback,
                                                        bool readOnly);
extern TokenElemFactory tokenElemFactory;

// The token element without a display: its drawing goes to images.
class TokenElemHeadless : public TokenElem {
 public:
  TokenElemHeadless(void* owner, mui::MuContainer* parent, const char* name, Callback* callback,
                    bool readOnly);
  ControlImage render();
  // A key press as the view would pass it; true when handled.
  bool keyDown(uint32_t keysym) { return !readOnly() && keyPressed(keysym); }
};

}  // namespace muimisc
