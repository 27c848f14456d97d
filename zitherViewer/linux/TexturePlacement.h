#pragma once

#include <cstdint>

#include "zitherWrapper/DataTypesVariant.h"

namespace host {

// Where the interface shows one texture in its window. Lengths are CSS
// pixels of the page's viewport unless said otherwise.
struct TexturePlacement {
  int64_t id = 0;
  double x = 0, y = 0, width = 0, height = 0;  // destination rectangle
  double scrollX = 0, scrollY = 0;             // texture pixel shown at the rectangle's top-left
  double scale = 1;                            // CSS pixels per texture pixel
  double scaleY = 1;                           // the same down; "scale" when not sent
  bool clipped = false;                        // the clip below limits the rectangle further
  double clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
  double deviceScale = 1;  // device pixels per CSS pixel (devicePixelRatio)
  bool operator==(const TexturePlacement&) const = default;
};

// Largest coordinate, length or scroll offset taken from the interface.
constexpr double kMaxPlacementLength = 65536;
constexpr double kMinPlacementScale = 1.0 / 64;
constexpr double kMaxPlacementScale = 64;
constexpr double kMinDeviceScale = 0.25;
constexpr double kMaxDeviceScale = 16;

// The placement in a "place" call's map. Throws plat::Exception naming the
// first missing, mistyped or out-of-range value.
TexturePlacement readPlacement(const ztw::DataTypesVariant& args);
// The id in a call's map; throws when missing or not positive.
int64_t readTextureId(const ztw::DataTypesVariant& args);

}  // namespace host
