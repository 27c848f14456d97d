#pragma once

#include <vector>

#include "plat/SharedPtr.h"
#include "plat/String.h"
#include "plat/Uuid.h"
#include "vwr/Syncable.h"

namespace cmisc {

// A label the user files address-book entries under (a favourite of the
// interface). Labels form a tree: "Name" is what the user sees, "Parent"
// the parent label's identifier in its 36-character form, absent at the
// top level. Other fields (synchronisation data) are kept as they are.
class Label : public vwr::Syncable {
 public:
  Label();
  Label(const Label& other);
  Label& operator=(const Label& other);
  ~Label() override;

  // "Parent" (any case) is parsed into `parent` first: a value that is no
  // identifier (the empty text too) throws "Invalid Uuid '%s'" and changes
  // nothing; removing the field makes the label a top-level one.
  void setField(const char* name, const char* value) override;
  // The "Name" field, or null.
  plat::String name() const override;
  plat::SharedPtr<vwr::Syncable> clone() const override;
  bool equals(const vwr::Syncable& other) const override;

  // The parent and its "Parent" field together; zero means the top level.
  void setParent(const plat::Uuid& uuid);
  // A copy to edit: a label that has been handed out is never changed.
  plat::SharedPtr<Label> copy() const { return plat::SharedPtr<Label>(new Label(*this)); }

  // Zero for a label at the top level.
  plat::Uuid parent;
};

using LabelPtr = plat::SharedPtr<Label>;
using Labels = std::vector<LabelPtr>;

}  // namespace cmisc
