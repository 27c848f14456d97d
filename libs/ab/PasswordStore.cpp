#include "ab/PasswordStore.h"

namespace ab {

PasswordStore::~PasswordStore() = default;

}  // namespace ab
