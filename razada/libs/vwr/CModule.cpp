#include "vwr/CModule.h"

namespace vwr {

CModule::~CModule() = default;

}  // namespace vwr
