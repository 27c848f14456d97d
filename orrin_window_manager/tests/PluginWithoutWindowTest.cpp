/*
 * Runs the plug-in on a HeadlessEngine that has no view, so the replies come from the plug-in with
 * no native window behind it. Each test registers the plug-in through the engine's registrar,
 * sends calls on its channel and decodes the encoded replies. The first checks the plain answers
 * and the unhooking at the end, the second the numeric limits.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "HeadlessEngine.h"
#include "orrin_window_manager/OrrinWindowManagerPlugin.h"

namespace {

using orrin::OrrinWindowManagerPlugin;
using ztw::DataTypesVariant;
using ztw::test::DecodedReply;
using ztw::test::HeadlessEngine;

// An engine with no view: the plug-in has no window to act on, answers as
// usual and reports nothing.
TEST(PluginWithoutWindow, AnswersEveryMethodAndGoesWithItsEngine) {
  auto engine = std::make_unique<HeadlessEngine>();
  OrrinWindowManagerPlugin::registerWith(
      engine->pluginRegistry().registrarFor(OrrinWindowManagerPlugin::kName));
  ASSERT_TRUE(engine->hasHandler(OrrinWindowManagerPlugin::kChannel));
  EXPECT_TRUE(engine->hasPlugin(OrrinWindowManagerPlugin::kName));

  // Each row pairs a method with arguments of the shape that method is sent here: lists for places
  // and sizes, a bool, a string, or an empty value for methods called without arguments.
  const std::pair<const char*, DataTypesVariant> setters[] = {
      {"setPosition", DataTypesVariant::List{1.0, 10.0, 20.0}},
      {"setSize", DataTypesVariant::List{1.0, 10.0, 20.0}},
      {"setFullScreen", true},
      {"setTitle", "t"},
      {"setAlignment", DataTypesVariant::List{0.0, 0.0}},
      {"setMinSize", DataTypesVariant::List{1.0, 10.0, 20.0}},
      {"maximise", {}},
      {"minimise", {}},
      {"restore", {}},
      {"focus", {}},
      {"show", {}},
  };
  for (const auto& [method, args] : setters) {
    auto r = ztw::test::decodeReply(
        engine->call(OrrinWindowManagerPlugin::kChannel, method, args).reply);
    // Stops the test on a reply of another kind, so the result below is read from a success only.
    ASSERT_EQ(r.kind, DecodedReply::kSuccess) << method;
    EXPECT_EQ(r.result, DataTypesVariant(true)) << method;
  }
  auto g = ztw::test::decodeReply(
      engine->call(OrrinWindowManagerPlugin::kChannel, "getGeometry", 1.0).reply);
  ASSERT_EQ(g.kind, DecodedReply::kSuccess);
  DataTypesVariant::Map zero{{"posX", 0.0}, {"posY", 0.0}, {"width", 0.0}, {"height", 0.0}};
  EXPECT_EQ(g.result, DataTypesVariant(zero));
  EXPECT_TRUE(engine->sent().empty());

  // The plug-in unhooks its channel as the engine lets it go.
  engine->dropPlugins();
  EXPECT_FALSE(engine->hasHandler(OrrinWindowManagerPlugin::kChannel));
}

// Places and sizes no window can have are refused with the error answer,
// window or not; what is not a list of numbers is still answered true.
TEST(PluginWithoutWindow, PlacesAndSizesOutOfRangeAreRefused) {
  HeadlessEngine engine;
  OrrinWindowManagerPlugin::registerWith(
      engine.pluginRegistry().registrarFor(OrrinWindowManagerPlugin::kName));
  // 2^24, or 16777216. The limit itself is accepted and one more is refused; a double holds both
  // values exactly, so the boundary cases are not blurred by rounding.
  const double most = 1 << 24;
  struct Case {
    const char* method;
    double a, b;
    bool refused;
  } cases[] = {
      {"setSize", most, most, false},      {"setSize", 0, 0, false},
      {"setSize", most + 1, 10, true},     {"setSize", 10, 1e300, true},
      {"setSize", -1, 10, true},           {"setMinSize", most, 0, false},
      {"setMinSize", 10, most + 1, true},  {"setMinSize", -5, 10, true},
      {"setPosition", -most, most, false}, {"setPosition", -most - 1, 0, true},
      {"setPosition", 0, 1e12, true},
  };
  // Positions may be negative down to -most, while sizes must lie between 0 and most. One side out
  // of range is enough for a refusal.
  for (const Case& c : cases) {
    char trace[96];
    std::snprintf(trace, sizeof trace, "%s %g %g", c.method, c.a, c.b);
    SCOPED_TRACE(trace);
    auto r = ztw::test::decodeReply(engine
                                        .call(OrrinWindowManagerPlugin::kChannel, c.method,
                                              DataTypesVariant::List{1.0, c.a, c.b})
                                        .reply);
    EXPECT_EQ(r.kind, c.refused ? DecodedReply::kError : DecodedReply::kSuccess);
  }
  // A string in place of the list is answered true, unlike a well-formed list whose numbers are
  // out of range.
  auto malformed = ztw::test::decodeReply(
      engine.call(OrrinWindowManagerPlugin::kChannel, "setSize", DataTypesVariant("big")).reply);
  EXPECT_EQ(malformed.result, DataTypesVariant(true));
}

}  // namespace
