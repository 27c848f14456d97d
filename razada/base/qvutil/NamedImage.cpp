#include "qvutil/NamedImage.h"

#include <map>
#include <string>

#include "plat/Colours.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/Resources.h"
#include "qvutil/PngFile.h"
#include "qvutil/ScaledImageLoader.h"

namespace qvutil {

static plat::LogSrc vlog("NamedImagePixelBuffer");

NamedImageLoader::NamedImageLoader(const char* name, plat::Point size, bool premultiply)
    : size_(size), premultiply_(premultiply) {
  find(name, size_);
}

NamedImageLoader::~NamedImageLoader() = default;

rfb::PixelFormat NamedImageLoader::getPf() { return candidate_->getPf(); }

void NamedImageLoader::load(rfb::WritablePixelBuffer& pb, plat::Point pos) {
  if (candidate_->getSize() == size_) {
    candidate_->load(pb, pos);
    return;
  }
  ScaledImageLoader scaled(candidate_.get(), size_);
  scaled.load(pb, pos);
}

bool NamedImageLoader::tryName(const char* name) {
  plat::DString res;
  res.appendf("%s.png", name);
  plat::Resources::Entry e = plat::Resources::get(res.c_str());
  if (!e.data) return false;
  candidate_ = std::make_unique<PngFile>(e.size, e.data, premultiply_, name);
  return true;
}

plat::Point NamedImageLoader::foundSize() { return candidate_->getSize(); }

bool NamedImageLoader::hasFound() { return candidate_ != nullptr; }

void loadNamedImage(rfb::ManagedPixelBuffer& pb, const char* name, plat::Point size) {
  NamedImageLoader loader(name, size, true);
  pb.setPF(loader.getPf());
  pb.setSize(loader.getSize());
  loader.load(pb, pb.getRect().tl);
}

NamedImagePixelBuffer::NamedImagePixelBuffer(const char* name, plat::Point size, bool logMissing)
    : naturalSize_(size.x == 0 && size.y == 0), requested_(size) {
  if (!name || !*name) return;
  try {
    loadNamedImage(*this, name, size);
  } catch (NamedImageBadSize& e) {
    char buf[plat::Exception::kMsgSize];
    vlog.error("%s", plat::exceptionText(buf, e, ""));
  } catch (plat::Exception& e) {
    if (logMissing) {
      char buf[plat::Exception::kMsgSize];
      vlog.debug("%s", plat::exceptionText(buf, e, ""));
    }
  }
}

namespace {

// Keyed by name; several sizes of one name sit side by side in request order.
std::multimap<std::string, plat::SharedPtr<NamedImagePixelBuffer>>& cache() {
  static std::multimap<std::string, plat::SharedPtr<NamedImagePixelBuffer>> c;
  return c;
}

}  // namespace

plat::SharedPtr<NamedImagePixelBuffer> getNamedImage(const char* name, plat::Point size,
                                                     bool logMissing) {
  std::string key = name ? name : "";
  bool natural = size.x == 0 && size.y == 0;
  auto range = cache().equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    NamedImagePixelBuffer* pb = it->second.get();
    // An image that failed to load is empty; it still answers the size it
    // was asked for, or every later request would add another empty entry.
    if ((natural && pb->naturalSize()) || pb->getRect().size() == size ||
        pb->requestedSize() == size)
      return it->second;
  }
  plat::SharedPtr<NamedImagePixelBuffer> pb(
      std::make_unique<NamedImagePixelBuffer>(name, size, logMissing).release());
  cache().emplace_hint(range.second, key, pb);
  return pb;
}

plat::SharedPtr<NamedImagePixelBuffer> NamedImageLoader::loadForTheme(const char* name,
                                                                      plat::Point size) {
  if (plat::isDarkMode()) {
    plat::DString dark;
    dark.appendf("%s_darkbg", name);
    plat::SharedPtr<NamedImagePixelBuffer> pb = getNamedImage(dark.c_str(), size, false);
    if (!pb->getRect().isEmpty()) return pb;
  }
  return getNamedImage(name, size, true);
}

}  // namespace qvutil
