// The headless makers of the element kinds.
#include "mui/MuCommonHeadless.h"
#include "mui/MuLayout.h"
#include "mui/MuLine.h"
#include "mui/Mui.h"

namespace mui {

namespace {

template <class Kind, class... A>
std::unique_ptr<Kind> makeHeadless(MuContainer* parent, const char* name, A... args) {
  auto e = std::make_unique<Kind>(parent, name, args...);
  e->setPeer(std::make_unique<MuCommonHeadless>(e.get()));
  return e;
}

}  // namespace

void installHeadlessFactories() {
  // One object for the life of the process.
  static MuiHeadless toolkit;
  Mui::setInstance(&toolkit);
  muLayoutFactory = makeHeadless<MuLayout, uint32_t>;
  muLineFactory = makeHeadless<MuLine, bool, bool, int32_t>;
}

}  // namespace mui
