#pragma once

#include <string>

#include "plat/Exception.h"

namespace turntest {

// The message of the plat::Exception that f throws, or "(nothing thrown)".
template <typename F>
std::string thrown(F f) {
  try {
    f();
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "(nothing thrown)";
}

}  // namespace turntest
