#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

#include "rfb/Rgba.h"

namespace rfb {

// A palette: index to colour, and colour back to the nearest index.
class ColourMap {
 public:
  virtual ~ColourMap() = default;
  virtual void lookup(int32_t index, Rgb* colour) const = 0;
  virtual int32_t size() const = 0;
  // The first index at the smallest squared RGB distance; 0 for an empty palette.
  virtual int32_t findColour(const Rgb& colour) const;
  virtual bool isOrthogonal() const { return false; }
};

// A palette that can be written.
class ColourMapRW : public ColourMap {
 public:
  virtual void setColour(int32_t index, const Rgb& colour) = 0;
  // Every entry of the other palette, through setColour.
  virtual void copyFrom(const ColourMap& other);
};

// A fixed number of entries; writes outside them are ignored.
class ManagedColourMap : public ColourMapRW {
 public:
  explicit ManagedColourMap(int32_t count = 256);
  void lookup(int32_t index, Rgb* colour) const override;
  int32_t size() const override { return static_cast<int32_t>(colours_.size()); }
  void setColour(int32_t index, const Rgb& colour) override;
  // New entries are black.
  void resize(int32_t count) { colours_.resize(count > 0 ? static_cast<std::size_t>(count) : 0u); }

 private:
  std::vector<Rgb> colours_;
};

}  // namespace rfb
