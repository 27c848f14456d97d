#pragma once

// The owner and the label store of a connection options dialog, for tests.

#include <string>
#include <vector>

#include "cmisc/ConOptDlg.h"
#include "cmisc/Thumb.h"
#include "rfb/ManagedPixelBuffer.h"

namespace cmisctest {

// An encoded desktop preview of w x h pixels: a blue to green sky over a
// grey band, so a shot shows its proportions.
inline plat::MBuf previewBytes(int32_t w, int32_t h) {
  rfb::ManagedPixelBuffer pixels(cmisc::Thumb::nativeFormat(), rfb::Rect(0, 0, w, h));
  int32_t stride = 0;
  uint32_t* p = reinterpret_cast<uint32_t*>(pixels.getPixelsRW(pixels.getRect(), &stride));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t g = uint32_t(x * 255 / (w > 1 ? w - 1 : 1));
      p[y * stride + x] = y > h * 2 / 3 ? 0xff808080u : 0xff000000u | (g << 8) | (255 - g);
    }
  return cmisc::Thumb::encode(pixels);
}

class FakeCallback : public cmisc::ConOptDlgCallback {
 public:
  void settingsApplied(cmisc::ConOptDlg*, bool address, bool labels) override {
    applied++;
    addressChanged = address;
    labelsChanged = labels;
  }
  void dialogClosed(cmisc::ConOptDlg*) override { closed++; }
  bool isIncoming() override { return incoming; }
  bool allowsRecordEditing() override { return editing; }
  bool isPasswordStored(const plat::Uuid&) override { return passwordStored; }
  void forgetSensitiveData(const plat::Uuid&) override { forgotten++; }
  void thumbnailRemoved(const plat::Uuid&) override { previewsRemoved++; }

  bool incoming = false, editing = true, passwordStored = false;
  int applied = 0, closed = 0, forgotten = 0, previewsRemoved = 0;
  bool addressChanged = false, labelsChanged = false;
};

// Labels "Work" (1), "Work/Lab" (2) and "Home" (3); new names get 10, 11...
class FakeLabels : public cmisc::LabelSource {
 public:
  static plat::Uuid id(uint8_t n) {
    plat::Uuid u;
    u.bytes[15] = n;
    return u;
  }
  muimisc::TokenMap allLabels() override {
    return {{id(1), "Work"}, {id(2), "Work/Lab"}, {id(3), "Home"}};
  }
  bool pathTokens(const std::string& name, muimisc::TokenIds& ids) override {
    for (auto& [i, n] : allLabels())
      if (name == n || name.rfind(n + "/", 0) == 0) ids.insert(i);
    for (auto& [i, n] : allLabels())
      if (n == name) return false;
    return true;
  }
  void ancestorsAndDescendants(const plat::Uuid& i, muimisc::TokenIds& out) override {
    if (i == id(1)) out.insert(id(2));
    if (i == id(2)) out.insert(id(1));
  }
  muimisc::TokenIds labelIds(const muimisc::TokenNames& names) override {
    muimisc::TokenIds out;
    for (const std::string& n : names) {
      created.push_back(n);
      out.insert(id(uint8_t(10 + created.size() - 1)));
    }
    return out;
  }
  std::vector<std::string> created;
};

}  // namespace cmisctest
