#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "mui/MuCommonHeadless.h"
#include "mui/MuContainer.h"

namespace muitest {

// A peer that keeps what it is told.
class FakePeer : public mui::MuCommon {
 public:
  bool shown = true;
  bool enabled = true;
  bool focus = false;
  mui::Size sz;
  mui::Point pos;
  int32_t preferredHeight = 0;
  int refreshes = 0;

  void setShown(bool s) override { shown = s; }
  bool isShown() const override { return shown; }
  void setEnabled(bool e) override { enabled = e; }
  bool hasFocus() const override { return focus; }
  void setSize(mui::Size s) override { sz = s; }
  mui::Size size() const override { return sz; }
  void setPosition(mui::Point p) override { pos = p; }
  mui::Point position() const override { return pos; }
  int32_t textHeight(int32_t) override { return preferredHeight; }
  void refresh() override { ++refreshes; }
};

// A container of any number of children, in order.
class ListContainer : public mui::MuContainer {
 public:
  using mui::MuContainer::MuContainer;
  ~ListContainer() override { children_.clear(); }
  mui::MuElement* childAt(int32_t index) override {
    return index >= 0 && index < int32_t(children_.size()) ? children_[index].get() : nullptr;
  }
  int32_t childCount() override { return int32_t(children_.size()); }
  void addChild(std::unique_ptr<mui::MuElement> e) override { children_.push_back(std::move(e)); }
  void removeChild(mui::MuElement* e) override {
    std::erase_if(children_, [e](const auto& c) { return c.get() == e; });
  }
  void deleteChildren() override { children_.clear(); }

 private:
  std::vector<std::unique_ptr<mui::MuElement>> children_;
};

// Makes an element of type T with a fake peer, owned by parent.
template <class T, class... A>
T* add(mui::MuContainer* parent, const char* name, A... args) {
  auto e = std::make_unique<T>(parent, name, args...);
  e->setPeer(std::make_unique<FakePeer>());
  T* raw = e.get();
  if (parent) parent->addChild(std::move(e));
  return raw;
}

// A leaf with a headless peer whose preferred measures are functions of the
// other axis; it takes Return and Escape when told to.
class Pref : public mui::MuElement {
 public:
  Pref(mui::MuContainer* parent, const char* name, std::function<int32_t(int32_t)> w,
       std::function<int32_t(int32_t)> h)
      : mui::MuElement(parent, name, nullptr), w_(std::move(w)), h_(std::move(h)) {
    setPeer(std::make_unique<mui::MuCommonHeadless>(this));
  }
  int32_t textWidth(int32_t height) override { return w_(height); }
  int32_t textHeight(int32_t width) override { return h_(width); }
  bool handleActionKey(int32_t action, bool shift) override {
    if (takesActions) lastAction = action + (shift ? 10 : 0);
    return takesActions;
  }

  bool takesActions = false;
  int32_t lastAction = -1;  // the last action taken, plus 10 with Shift

 private:
  std::function<int32_t(int32_t)> w_, h_;
};

// An element's rectangle, compared and printed as one value.
struct Placed {
  int32_t x, y, w, h;
  friend bool operator==(const Placed&, const Placed&) = default;
  friend std::ostream& operator<<(std::ostream& o, const Placed& p) {
    return o << p.x << "," << p.y << " " << p.w << "x" << p.h;
  }
};

inline Placed placed(mui::MuElement* e) {
  return {e->position().x, e->position().y, e->size().width, e->size().height};
}

inline FakePeer* peerOf(mui::MuElement* e) { return static_cast<FakePeer*>(e->peer()); }

// Runs f from the loop once it turns (inside a modal run, say).
inline void soon(std::function<void()> f) {
  auto* held = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](void* p) {
        (*static_cast<std::function<void()>*>(p))();
        return 0;
      },
      held, [](void* p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace muitest
