#pragma once

#include <memory>

#include "mui/MuElement.h"

namespace mui {

// An element that owns child elements. Kinds supply the child storage.
class MuContainer : public MuElement {
 public:
  MuContainer(MuContainer* parent, const char* name) : MuElement(parent, name, nullptr) {}

  bool isLocked() override;
  MuElement* focusedElement() override;
  void setSize(Size size) override;
  void refresh() override;
  const char* typeName() const override { return "container"; }
  MuElement* findElement(const char* path) override;
  void layout() override { layoutChildren(); }
  void checkLayout(LayoutReporter& reporter) override;

  virtual MuElement* childAt(int32_t index) = 0;
  virtual int32_t childCount() = 0;
  // Lays out this container, then asks the parent: the request climbs to the dialog.
  virtual void relayout();
  virtual void addChild(std::unique_ptr<MuElement> element) = 0;
  // Removes the child and destroys it.
  virtual void removeChild(MuElement* element) = 0;
  virtual Point contentOffset() { return {}; }
  virtual void layoutChildren() {}
  virtual void deleteChildren() {}

  void removeElement(MuElement* element);
};

// A container of at most one child (frames, scroll areas).
class MuContainerSingle : public MuContainer {
 public:
  using MuContainer::MuContainer;
  ~MuContainerSingle() override;

  // Index 0 and -1 give the child.
  MuElement* childAt(int32_t index) override;
  int32_t childCount() override { return child_ ? 1 : 0; }
  // Replaces (and destroys) the previous child.
  void addChild(std::unique_ptr<MuElement> element) override;
  void removeChild(MuElement* element) override;
  void deleteChildren() override { child_.reset(); }

 private:
  std::unique_ptr<MuElement> child_;
};

}  // namespace mui
