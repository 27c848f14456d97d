#include "cmisc/Label.h"

#include "plat/StrUtil.h"

namespace cmisc {

Label::Label() = default;
Label::Label(const Label& other) = default;
Label& Label::operator=(const Label& other) = default;
Label::~Label() = default;

void Label::setField(const char* name, const char* value) {
  if (name && plat::strCompareNoCase(name, "Parent") == 0) {
    plat::Uuid u;
    if (value) plat::Uuid::parse(u, value);
    parent = u;
  }
  vwr::Syncable::setField(name, value);
}

plat::String Label::name() const {
  const char* n = getField("Name");
  return n ? plat::String(n) : plat::String();
}

plat::SharedPtr<vwr::Syncable> Label::clone() const {
  return plat::SharedPtr<vwr::Syncable>(new Label(*this));
}

bool Label::equals(const vwr::Syncable& other) const {
  const Label* o = dynamic_cast<const Label*>(&other);
  return o && vwr::Syncable::equals(other) && parent == o->parent;
}

void Label::setParent(const plat::Uuid& uuid) {
  parent = uuid;
  if (uuid == plat::Uuid())
    vwr::Syncable::setField("Parent", nullptr);
  else
    vwr::Syncable::setField("Parent", uuid.toString(true).get());
}

}  // namespace cmisc
