#include "fops/DirActions.h"

namespace fops {

DirActions::~DirActions() = default;
DirActions::Callback::~Callback() = default;

}  // namespace fops
