#pragma once

#include <cstdint>

#include "plat/Json.h"
#include "plat/String.h"

namespace hostedremoteaccess {

// The order of a cloud directory listing, carried by list requests.
struct SortSpec {
  SortSpec();

  plat::String field;
  int32_t order;  // 0 ascending, 1 descending

  // {"field": field, "order": "ASC" or "DESC"}
  plat::SharedPtr<plat::JsonObject> toJson() const;
};

}  // namespace hostedremoteaccess
