#include "plat/SortSpec.h"

namespace hostedremoteaccess {

namespace {

const char* const kOrderWords[] = {"ASC", "DESC"};

}  // namespace

SortSpec::SortSpec() : field("serverName"), order(0) {}

plat::SharedPtr<plat::JsonObject> SortSpec::toJson() const {
  plat::SharedPtr<plat::JsonObject> o(new plat::JsonObject());
  o->setString("field", field.c_str());
  o->setString("order", kOrderWords[order == 1 ? 1 : 0]);
  return o;
}

}  // namespace hostedremoteaccess
