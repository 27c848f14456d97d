#include "score/Mode.h"

namespace score {

Mode currentMode = kModeUser;

}  // namespace score
