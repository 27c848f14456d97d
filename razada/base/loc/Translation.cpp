#include "loc/Translation.h"

#include <cstring>
#include <utility>

#include "loc/FormatArgs.h"
#include "plat/Assert.h"

namespace loc {

const char* Translation::get(bool raw, const char* id) {
  uint32_t state = state_;
  if (state != TR_NEW) {
    PLAT_ASSERTF((raw == (state == TR_RAW)), "Can't use same string as both raw and formatted - %s",
                 id);
    return text_;
  }
  state_ = raw ? TR_RAW : TR_FORMATTED;
  if (!raw && std::strchr(text_, '%')) {
    // The old text is a catalogue constant or was never handed out, so it
    // can go (an owned one is kept by `previous` until the swap is done).
    plat::String formatted;
    formatArgs(formatted, text_, nullptr);
    plat::String previous = std::move(owned_);
    owned_ = std::move(formatted);
    text_ = owned_.get();
  }
  return text_;
}

void Translation::replace(plat::String&& text, std::vector<plat::String>& retired) {
  if (owned_) retired.push_back(std::move(owned_));
  owned_ = std::move(text);
  text_ = owned_.c_str();
  state_ = TR_NEW;
}

}  // namespace loc
