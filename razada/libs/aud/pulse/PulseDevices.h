#pragma once

#include <string>

namespace plat {
class StringParameter;
}

namespace aud::pulse {

// Whether a sound server answers (PULSE_SERVER or the user's), asked on a
// private main loop; the server is never started for the question.
bool isServerAvailable();

// The name of the sink whose description is exactly the given text (case
// counts), found on a private main loop; empty when none is, which is
// logged. An error of the server throws plat::Exception with its text.
std::string findSink(const char* description);

// AudioPlaybackDevice: the description of the sink to play on.
plat::StringParameter& playbackDeviceParam();

}  // namespace aud::pulse
