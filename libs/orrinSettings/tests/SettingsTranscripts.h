#pragma once

#include <string>
#include <utility>
#include <vector>

#include "HeadlessEngine.h"

namespace settingstest {

using Call = std::pair<const char*, ztw::DataTypesVariant>;

// Plays the interface's calls on `in` and writes each as a transcript
// exchange in JSON: the call's bytes, the reply and the calls the interface
// received on `out` meanwhile, in hex of the channel value encoding. The
// app's settings tests replay them (app/settings/tests/transcript_replay.ts).
// fromNative, when given, gathers everything the interface was sent.
std::string recordTranscript(ztw::test::HeadlessEngine& engine, const char* name, const char* out,
                             const char* in, const std::vector<Call>& calls,
                             std::string* fromNative = nullptr);

// The file around recorded transcripts.
std::string transcriptFile(const char* about, const std::vector<std::string>& transcripts);

// The hex of a text's bytes, to look for it among recorded messages.
std::string hexOf(const char* text);

}  // namespace settingstest
