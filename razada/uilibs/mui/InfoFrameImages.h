#pragma once

namespace mui {

// The information bars' severity icons ("infoframe_success", "_warning",
// "_error", "_locked", "_default", "_preference", "_notify") among the
// built-in named images; only the first call adds them.
void registerInfoFrameImages();

}  // namespace mui
