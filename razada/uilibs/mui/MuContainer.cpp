/*
 * Passes element operations down to the children and sends layout requests up through the parents.
 * The walks use childAt and childCount alone, so they work for whatever storage a subclass has,
 * and most of them tolerate a null child. The single-child container at the end owns its child
 * through a unique_ptr.
 */
#include "mui/MuContainer.h"

#include <cstring>

#include "plat/Assert.h"

namespace mui {

bool MuContainer::isLocked() {
  if (MuElement::isLocked()) return true;
  int32_t n = childCount();
  for (int32_t i = 0; i < n; ++i) {
    MuElement* c = childAt(i);
    // Hidden children do not count, so a locked one locks the container only while it is shown.
    if (c && c->isShown() && c->isLocked()) return true;
  }
  return false;
}

MuElement* MuContainer::focusedElement() {
  int32_t n = childCount();
  for (int32_t i = 0; i < n; ++i) {
    MuElement* c = childAt(i);
    if (MuElement* f = c ? c->focusedElement() : nullptr) return f;
  }
  return nullptr;
}

void MuContainer::setSize(Size size) {
  MuElement::setSize(size);
  // Comes after the base call, so that the children are laid out within the new size.
  layoutChildren();
}

void MuContainer::refresh() {
  int32_t n = childCount();
  for (int32_t i = 0; i < n; ++i)
    if (MuElement* c = childAt(i)) c->refresh();
  MuElement::refresh();
}

MuElement* MuContainer::findElement(const char* path) {
  if (!path) return this;
  const char* dot = std::strchr(path, '.');
  plat::String first(path, dot ? int(dot - path) : -1);
  const char* rest = dot ? dot + 1 : nullptr;
  int32_t n = childCount();
  for (int32_t i = 0; i < n; ++i) {
    MuElement* c = childAt(i);
    if (!c) continue;
    MuElement* found = nullptr;
    // An unnamed child is transparent and gets the whole path. For "a.b" a child named "a" gets
    // "b", and for "a" it gets null and, if a container, answers itself. A failed match does not
    // end the search, so a later sibling of the same name is still tried.
    if (!c->name())
      found = c->findElement(path);
    else if (std::strcmp(c->name(), first.get()) == 0)
      found = c->findElement(rest);
    if (found) return found;
  }
  return nullptr;
}

void MuContainer::checkLayout(LayoutReporter& reporter) {
  int32_t n = childCount();
  for (int32_t i = 0; i < n; ++i) {
    MuElement* c = childAt(i);
    if (c && c->isShown()) c->checkLayout(reporter);
  }
}

void MuContainer::relayout() {
  layoutChildren();
  if (parent()) parent()->relayout();
}

void MuContainer::removeElement(MuElement* element) {
  PLAT_ASSERT(element);
  removeChild(element);
}

MuContainerSingle::~MuContainerSingle() { child_.reset(); }

MuElement* MuContainerSingle::childAt(int32_t index) {
  return index == 0 || index == -1 ? child_.get() : nullptr;
}

void MuContainerSingle::addChild(std::unique_ptr<MuElement> element) {
  // The new child is already in place when the old one is destroyed.
  child_ = std::move(element);
}

void MuContainerSingle::removeChild(MuElement* element) {
  const std::unique_ptr<MuElement>& child = child_;
  PLAT_ASSERT(element == child.get());
  child_.reset();
}

}  // namespace mui
