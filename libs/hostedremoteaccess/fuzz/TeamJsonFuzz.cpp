// Teams, groups and organisation trees from arbitrary JSON; a tree that
// reads is searched and walked whole.
#include <cstddef>
#include <cstdint>

#include "hostedremoteaccess/CloudResponse.h"
#include "hostedremoteaccess/TeamInfo.h"
#include "plat/Json.h"

namespace {

// Parses the input once and reads it three ways: as a list of teams, as a list of groups and as
// the root of a tree. List elements fail one by one, while a tree that throws ends the run.
template <typename Record>
void readEach(plat::JsonObject& top, const char* name) {
  plat::JsonArray* array = top.findArray(name);
  if (!array) return;
  for (const auto& e : array->elements()) {
    try {
      Record r;
      Record::fromJson(r, e->asObject());
    } catch (const plat::Exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  plat::MBuf body;
  body.assign(static_cast<int32_t>(size), data);
  try {
    plat::SharedPtr<plat::JsonObject> top =
        hostedremoteaccess::parseJsonBody(body, "application/json");
    readEach<hostedremoteaccess::TeamInfo>(*top, "teams");
    readEach<hostedremoteaccess::TeamGroup>(*top, "groups");
    hostedremoteaccess::TeamNode tree;
    hostedremoteaccess::TeamNode::fromJson(tree, *top);
    size_t visits = 0;
    // Each visit also searches the tree for the visited node's own id. The callback answers true
    // for the first 9999 visits and false from the 10000th on, which limits that repeated
    // searching.
    hostedremoteaccess::TeamNode::walk(tree, "", [&](const char*, const auto& node) {
      hostedremoteaccess::TeamNode::find(tree, node.id.get());
      return ++visits < 10000;
    });
  } catch (const plat::Exception&) {
  }
  return 0;
}
