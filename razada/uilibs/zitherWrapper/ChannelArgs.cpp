#include "zitherWrapper/ChannelArgs.h"

#include <cmath>
#include <cstdarg>

namespace ztw {

BadArgument::BadArgument(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  appendv(fmt, ap);
  va_end(ap);
  setType("BadArgument");
}

BadArgument::~BadArgument() = default;

const DataTypesVariant::List& listOf(const DataTypesVariant& value, size_t count) {
  const DataTypesVariant::List& list = value.getList();
  if (list.size() != count)
    throw BadArgument("Expected a list of %zu values, got %zu", count, list.size());
  return list;
}

int32_t truncated(const DataTypesVariant& value, int32_t min, int32_t max) {
  double d = value.getDouble();
  if (!std::isfinite(d)) throw BadArgument("Not a finite number");
  double whole = std::trunc(d);
  if (whole < double(min) || whole > double(max))
    throw BadArgument("%.17g is outside %d to %d", d, static_cast<int>(min), static_cast<int>(max));
  return static_cast<int32_t>(whole);
}

int64_t windowIdOf(const DataTypesVariant& value) {
  int64_t id = value.kind() == DataTypesVariant::kInt32 ? value.getInt32() : value.getInt64();
  if (id < 0) throw BadArgument("No window has the id %lld", static_cast<long long>(id));
  return id;
}

const DataTypesVariant& member(const DataTypesVariant& map, const char* key) {
  static const DataTypesVariant null;
  const DataTypesVariant::Map& m = map.getMap();
  auto it = m.find(DataTypesVariant(key));
  return it == m.end() ? null : it->second;
}

}  // namespace ztw
