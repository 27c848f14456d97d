#pragma once

namespace muimisc {

// The toolkit's headless makers (mui::installHeadlessFactories) and those
// of the composite kinds here; running it again changes nothing.
void installHeadlessFactories();

}  // namespace muimisc
