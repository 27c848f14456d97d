/*
 * Turns the argument map of a placement call into a range-checked TexturePlacement. Values are
 * read one by one through find and number, and a bad one throws, so the caller gets a complete
 * placement or none. Nothing is kept between calls.
 */
#include "TexturePlacement.h"

#include <cmath>

#include "HostChannel.h"
#include "plat/Exception.h"

namespace host {

namespace {

using ztw::DataTypesVariant;

const DataTypesVariant* find(const DataTypesVariant& args, const char* key) {
  if (args.kind() != DataTypesVariant::kMap) throw plat::Exception("Placement is not a map");
  return findArg(args, key);
}

// Numbers may come as any numeric kind: JavaScript does not keep them apart.
double number(const DataTypesVariant& args, const char* key, double lo, double hi) {
  const DataTypesVariant* v = find(args, key);
  if (!v) throw plat::ExceptionFmt("Placement has no %s", key);
  double d;
  switch (v->kind()) {
    case DataTypesVariant::kInt32:
      d = v->getInt32();
      break;
    case DataTypesVariant::kInt64:
      // Beyond 2^53 this cast may round, but such a value is still far outside the ranges asked
      // for here and is refused below.
      d = static_cast<double>(v->getInt64());
      break;
    case DataTypesVariant::kDouble:
      d = v->getDouble();
      break;
    default:
      throw plat::ExceptionFmt("Placement's %s is not a number", key);
  }
  // NaN compares false with both bounds, so without isfinite it would pass. The bounds themselves
  // are allowed: a width of 0 is accepted.
  if (!std::isfinite(d) || d < lo || d > hi)
    throw plat::ExceptionFmt("Placement's %s is out of range", key);
  return d;
}

}  // namespace

int64_t readTextureId(const DataTypesVariant& args) {
  const DataTypesVariant* v = find(args, "id");
  if (!v) throw plat::Exception("Placement has no id");
  int64_t id;
  // Unlike number(), a double is refused here, even 5.0: a double cannot hold every 64-bit id
  // exactly.
  if (v->kind() == DataTypesVariant::kInt64)
    id = v->getInt64();
  else if (v->kind() == DataTypesVariant::kInt32)
    id = v->getInt32();
  else
    throw plat::Exception("Placement's id is not an integer");
  if (id <= 0) throw plat::Exception("Placement's id is out of range");
  return id;
}

TexturePlacement readPlacement(const DataTypesVariant& args) {
  const double L = kMaxPlacementLength;
  TexturePlacement p;
  p.id = readTextureId(args);
  p.x = number(args, "x", -L, L);
  p.y = number(args, "y", -L, L);
  p.width = number(args, "width", 0, L);
  p.height = number(args, "height", 0, L);
  p.scrollX = number(args, "scrollX", 0, L);
  p.scrollY = number(args, "scrollY", 0, L);
  p.scale = number(args, "scale", kMinPlacementScale, kMaxPlacementScale);
  // A desktop stretched to its window is scaled more one way than the other.
  const DataTypesVariant* scaleY = find(args, "scaleY");
  // Falls back on p.scale, which must be read first: a scale of 0.5 with scaleY missing or null
  // gives 0.5 both ways.
  p.scaleY = scaleY && !scaleY->isNull()
                 ? number(args, "scaleY", kMinPlacementScale, kMaxPlacementScale)
                 : p.scale;
  p.deviceScale = number(args, "deviceScale", kMinDeviceScale, kMaxDeviceScale);
  const DataTypesVariant* clip = find(args, "clip");
  // A null clip counts as none. Any other kind but a map throws in find, and a clip of zero width
  // still sets clipped.
  if (clip && !clip->isNull()) {
    p.clipped = true;
    p.clipX = number(*clip, "x", -L, L);
    p.clipY = number(*clip, "y", -L, L);
    p.clipWidth = number(*clip, "width", 0, L);
    p.clipHeight = number(*clip, "height", 0, L);
  }
  return p;
}

}  // namespace host
