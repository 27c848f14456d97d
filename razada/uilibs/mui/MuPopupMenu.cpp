#include "mui/MuPopupMenu.h"

#include <map>

#include "mui/MuElement.h"
#include "plat/Assert.h"

namespace mui {

MuPopupMenuFactory muPopupMenuFactory = nullptr;

namespace {

// The live pop-up menus by name. Main thread only.
std::map<std::string, ui::Menu*>& registry() {
  static std::map<std::string, ui::Menu*> menus;
  return menus;
}

}  // namespace

std::unique_ptr<MuPopupMenu> MuPopupMenu::create(const char* name,
                                                 ui::Menu::ActionCallback* callback) {
  PLAT_ASSERT(muPopupMenuFactory);
  return muPopupMenuFactory(name, callback);
}

ui::Menu* MuPopupMenu::named(const char* name) {
  auto it = registry().find(name ? name : "");
  return it == registry().end() ? nullptr : it->second;
}

std::vector<std::string> MuPopupMenu::names() {
  std::vector<std::string> out;
  for (const auto& [name, menu] : registry()) out.push_back(name);
  return out;
}

Point MuPopupMenu::belowPoint(Point elementScreen, Size element, int32_t menuWidth,
                              int32_t alignment) {
  // Integer division rounds toward zero, as the offset always has.
  return {elementScreen.x + ((element.width - menuWidth) * alignment) / 2,
          elementScreen.y + element.height};
}

MuPopupMenu::MuPopupMenu(const char* name) : name_(name ? name : "") {}

MuPopupMenu::~MuPopupMenu() {
  if (!registered_) return;
  // A later menu of the same name keeps its entry.
  auto it = registry().find(name_);
  if (it != registry().end() && it->second == registered_) registry().erase(it);
}

void MuPopupMenu::registerMenu() {
  registered_ = &menu();
  registry()[name_] = registered_;
}

void MuPopupMenu::popUpBelow(MuElement* element, int32_t alignment) {
  PLAT_ASSERT(element);
  popUpAt(belowPoint(element->screenPosition(), element->size(), menuWidth(), alignment));
}

// A plain menu: items keep their state in the model.
class MuPopupMenuHeadless::Items : public ui::Menu, private ui::Menu::ItemManager {
 public:
  class Item : public ui::Menu::Item {
   public:
    Item(Items* owner, const char* text, const char* icon, ActionCallback* callback, uint32_t flags)
        : ui::Menu::Item(owner, text, icon, callback) {
      if (text && (flags & kSubmenu)) {
        submenu_ = std::make_unique<Items>(callback);
        submenu_->setParent(owner);
      }
    }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }
    void setChecked(bool checked) override { checked_ = checked; }
    bool isChecked() const override { return checked_; }
    ui::Menu* submenu() const override { return submenu_.get(); }

   private:
    std::unique_ptr<Items> submenu_;
    bool enabled_ = true;
    bool checked_ = false;
  };

  explicit Items(ActionCallback* callback) : ui::Menu(this, callback) {}
  ~Items() override { deleteItems(); }

 private:
  ui::Menu::Item* createItem(const char* text, const char* icon, ui::Menu::Item*,
                             ActionCallback* callback, uint32_t flags) override {
    return new Item(this, text, icon, callback, flags);
  }
  void removeItem(ui::Menu::Item*) override {}
};

MuPopupMenuHeadless::MuPopupMenuHeadless(const char* name, ui::Menu::ActionCallback* callback)
    : MuPopupMenu(name), items_(std::make_unique<Items>(callback)) {
  registerMenu();
}

MuPopupMenuHeadless::~MuPopupMenuHeadless() = default;

ui::Menu& MuPopupMenuHeadless::menu() { return *items_; }

void MuPopupMenuHeadless::popUp() {
  lastKind = kAtMouse;
  ++popUps;
}

void MuPopupMenuHeadless::popUpAt(Point point) {
  lastKind = kAtPoint;
  lastPoint = point;
  ++popUps;
}

}  // namespace mui
