#pragma once

#include <functional>

namespace os::detail {

// The buffer-growth rule over a getter and a setter that answer an error
// number (0 for success), so that a refusing system can be stood in for.
int growBuffer(int wanted, const char* optionName, const std::function<int(int&)>& get,
               const std::function<int(int)>& set);

}  // namespace os::detail
