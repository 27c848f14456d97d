#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "aud/AudioFormat.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"

namespace aud::test {

// A format in the default layout for its channel count.
inline AudioFormat format(uint32_t rate, int channels, uint32_t depth = 16,
                          uint32_t coding = AudioFormat::kLittleEndianInt) {
  AudioFormat f;
  f.sampleRate = rate;
  f.setChannels(channels);
  f.depth = depth;
  f.coding = coding;
  return f;
}

// A parameter set at the preference priority while the object lives.
struct ParamScope {
  ParamScope(const char* n, const char* value) : name(n) {
    EXPECT_TRUE(plat::Configuration::global()->set(name, value, plat::kPriorityPreference));
  }
  ~ParamScope() { plat::Configuration::global()->get(name)->unset(plat::kPriorityPreference); }
  ParamScope(const ParamScope&) = delete;
  ParamScope& operator=(const ParamScope&) = delete;
  const char* name;
};

}  // namespace aud::test
