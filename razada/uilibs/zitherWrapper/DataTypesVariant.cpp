#include "zitherWrapper/DataTypesVariant.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "plat/StrUtil.h"

namespace ztw {

namespace {

const char* const kKindNames[] = {"null",   "bool",      "int32",      "int64",      "double",
                                  "string", "byte list", "int32 list", "int64 list", "double list",
                                  "list",   "map",       "float list"};

template <typename T>
int cmpNumber(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    // NaN orders after every number and equal to itself, so that values
    // arriving from outside still give the maps a strict weak order.
    bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  }
  return a < b ? -1 : (b < a ? 1 : 0);
}

template <typename T>
int cmpArray(const std::vector<T>& a, const std::vector<T>& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) {
    int c;
    if constexpr (std::is_arithmetic_v<T>)
      c = cmpNumber(a[i], b[i]);
    else
      c = a[i].compare(b[i]);
    if (c != 0) return c;
  }
  return cmpNumber(a.size(), b.size());
}

int cmpString(const plat::String& a, const plat::String& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
  int c = std::strcmp(a.get(), b.get());  // strcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

namespace {

// Blocks grow to this size; those of it are kept (a few per thread) for the
// next map rather than given back, since a heap that gives large frees back
// to the system takes a page fault for every page of the next map.
constexpr size_t kBigBlock = 16384;
constexpr size_t kKeptBlocks = 64;
// Longer texts take the heap.
constexpr size_t kArenaMaxText = kBigBlock / 4;
// Pieces of a block start where the heap would align them.
constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t alignUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// Set once the thread's kept blocks are gone: a map freed after that (a
// static one at exit) gives its blocks back to the heap.
thread_local bool tKeptGone = false;
struct KeptBlocks {
  std::vector<void*> blocks;
  ~KeptBlocks() {
    for (void* b : blocks) ::operator delete(b);
    tKeptGone = true;
  }
};
thread_local KeptBlocks tKept;

}  // namespace

MapArena* MapArena::create(size_t firstCount) {
  return new MapArena(std::clamp<size_t>(firstCount, 1, kBigBlock / 16));
}

MapArena::Block* MapArena::newBlock(size_t size) {
  void* p;
  if (size == kBigBlock && !tKeptGone && !tKept.blocks.empty()) {
    p = tKept.blocks.back();
    tKept.blocks.pop_back();
  } else {
    p = ::operator new(size);
  }
  Block* b = static_cast<Block*>(p);
  b->size = size;
  return b;
}

void MapArena::freeBlocks(Block* b) noexcept {
  while (b) {
    Block* next = b->next;
    bool kept = false;
    if (b->size == kBigBlock && !tKeptGone && tKept.blocks.size() < kKeptBlocks) {
      try {
        tKept.blocks.push_back(b);
        kept = true;
      } catch (...) {
      }
    }
    if (!kept) ::operator delete(b);
    b = next;
  }
}

MapArena::~MapArena() {
  freeBlocks(blocks_);
  freeBlocks(texts_);
}

void MapArena::grow() {
  constexpr size_t kHead = alignUp(sizeof(Block));
  stride_ = alignUp(nodeSize_);
  const size_t perBig = (kBigBlock - kHead) / stride_;
  size_t count, size;
  if (perBig == 0) {
    count = 1;
    size = kHead + stride_;
  } else if (nextCount_ >= perBig) {
    count = perBig;
    size = kBigBlock;
  } else {
    count = nextCount_;
    size = kHead + stride_ * count;
  }
  Block* b = newBlock(size);
  b->next = blocks_;
  blocks_ = b;
  cur_ = reinterpret_cast<char*>(b) + kHead;
  end_ = cur_ + stride_ * count;
  nextCount_ = count * 2;
}

char* MapArena::copyText(const char* p, size_t n) {
  if (n > kArenaMaxText) return nullptr;
  if (static_cast<size_t>(textEnd_ - textCur_) <= n) {
    constexpr size_t kHead = alignUp(sizeof(Block));
    const size_t size = std::max(nextText_, kHead + n + 1);
    Block* b = newBlock(size);
    b->next = texts_;
    texts_ = b;
    textCur_ = reinterpret_cast<char*>(b) + kHead;
    textEnd_ = reinterpret_cast<char*>(b) + size;
    const Span span{textCur_, textEnd_};
    auto at = std::upper_bound(
        textSpans_.begin(), textSpans_.end(), span,
        [](const Span& x, const Span& y) { return std::less<const char*>()(x.begin, y.begin); });
    textSpans_.insert(at, span);
    nextText_ = std::min(nextText_ * 2, kBigBlock);
  }
  char* text = textCur_;
  std::memcpy(text, p, n);
  text[n] = '\0';
  textCur_ += n + 1;
  return text;
}

bool MapArena::holdsText(const char* p) const noexcept {
  const std::less<const char*> before;
  auto within = [&](const Span& s) { return !before(p, s.begin) && before(p, s.end); };
  if (lastSpan_ < textSpans_.size() && within(textSpans_[lastSpan_])) return true;
  auto at = std::upper_bound(textSpans_.begin(), textSpans_.end(), p,
                             [&](const char* q, const Span& s) { return before(q, s.begin); });
  if (at == textSpans_.begin() || !within(*(at - 1))) return false;
  lastSpan_ = static_cast<size_t>(at - 1 - textSpans_.begin());
  return true;
}

const char* kindName(int kind) {
  if (kind >= 0 && kind < static_cast<int>(std::size(kKindNames))) return kKindNames[kind];
  return "no kind";
}

WrongKind::WrongKind(int held, int asked)
    : plat::Exception(1, "Channel value holds %s, not %s", kindName(held), kindName(asked)) {
  setType("WrongKind");
}
WrongKind::~WrongKind() = default;

NestingTooDeep::NestingTooDeep() : plat::Exception("Channel value nested too deeply") {
  setType("NestingTooDeep");
}
NestingTooDeep::~NestingTooDeep() = default;

DataTypesVariant::DataTypesVariant(Map v) : v_(MapBox{std::make_unique<Map>(std::move(v))}) {}

DataTypesVariant::DataTypesVariant(const DataTypesVariant& other) {
  if (const MapBox* m = std::get_if<MapBox>(&other.v_))
    v_ = MapBox{std::make_unique<Map>(*m->map)};
  else if (!other.v_.valueless_by_exception())
    std::visit(
        [this](const auto& x) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, MapBox>) v_ = x;
        },
        other.v_);
}

DataTypesVariant& DataTypesVariant::operator=(const DataTypesVariant& other) {
  if (this != &other) {
    DataTypesVariant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

DataTypesVariant::DataTypesVariant(bool v) : v_(v) {}
DataTypesVariant::DataTypesVariant(int32_t v) : v_(v) {}
DataTypesVariant::DataTypesVariant(int64_t v) : v_(v) {}
DataTypesVariant::DataTypesVariant(double v) : v_(v) {}
DataTypesVariant::DataTypesVariant(plat::String v) : v_(std::move(v)) {}
DataTypesVariant::DataTypesVariant(const char* text) : v_(plat::String(text)) {}
DataTypesVariant::DataTypesVariant(ByteList v) : v_(std::move(v)) {}
DataTypesVariant::DataTypesVariant(Int32List v) : v_(std::move(v)) {}
DataTypesVariant::DataTypesVariant(Int64List v) : v_(std::move(v)) {}
DataTypesVariant::DataTypesVariant(DoubleList v) : v_(std::move(v)) {}
DataTypesVariant::DataTypesVariant(FloatList v) : v_(std::move(v)) {}
DataTypesVariant::DataTypesVariant(List v) : v_(std::move(v)) {}
DataTypesVariant::DataTypesVariant(DataTypesVariant&& other) noexcept = default;
DataTypesVariant& DataTypesVariant::operator=(DataTypesVariant&& other) noexcept = default;
DataTypesVariant::~DataTypesVariant() = default;

plat::SecureString DataTypesVariant::takeSecret() {
  return plat::SecureString(std::move(get<plat::String>(kString)));
}

void DataTypesVariant::wipe() noexcept {
  if (auto* s = std::get_if<plat::String>(&v_)) {
    plat::wipeAndFreeStr(*s);
  } else if (auto* b = std::get_if<ByteList>(&v_)) {
    plat::secureZero(b->data(), b->size());
  } else if (auto* l = std::get_if<List>(&v_)) {
    for (DataTypesVariant& v : *l) v.wipe();
  } else if (auto* m = std::get_if<MapBox>(&v_)) {
    // A key is only reachable for a change once taken out of the map. A key
    // text of the map's arena is wiped where it lies and goes with the arena.
    MapArena* arena = m->map ? m->map->get_allocator().arena() : nullptr;
    while (m->map && !m->map->empty()) {
      auto node = m->map->extract(m->map->begin());
      auto* key = std::get_if<plat::String>(&node.key().v_);
      if (arena && key && key->get() && arena->holdsText(key->get())) {
        plat::secureZero(const_cast<char*>(key->get()), std::strlen(key->get()));
        key->release();
      }
      node.key().wipe();
      node.mapped().wipe();
    }
  }
  v_ = std::monostate();
}

const DataTypesVariant::Map& DataTypesVariant::getMap() const { return *get<MapBox>(kMap).map; }
DataTypesVariant::Map& DataTypesVariant::getMap() { return *get<MapBox>(kMap).map; }

int DataTypesVariant::compare(const DataTypesVariant& other) const {
  if (kind() != other.kind()) return kind() < other.kind() ? -1 : 1;
  switch (kind()) {
    case kNull:
      return 0;
    case kBool:
      return cmpNumber<int>(getBool(), other.getBool());
    case kInt32:
      return cmpNumber(getInt32(), other.getInt32());
    case kInt64:
      return cmpNumber(getInt64(), other.getInt64());
    case kDouble:
      return cmpNumber(getDouble(), other.getDouble());
    case kString:
      return cmpString(getString(), other.getString());
    case kByteList:
      return cmpArray(getByteList(), other.getByteList());
    case kInt32List:
      return cmpArray(getInt32List(), other.getInt32List());
    case kInt64List:
      return cmpArray(getInt64List(), other.getInt64List());
    case kDoubleList:
      return cmpArray(getDoubleList(), other.getDoubleList());
    case kList:
      return cmpArray(getList(), other.getList());
    case kFloatList:
      return cmpArray(getFloatList(), other.getFloatList());
    case kMap: {
      const Map& a = getMap();
      const Map& b = other.getMap();
      auto i = a.begin();
      auto j = b.begin();
      for (; i != a.end() && j != b.end(); ++i, ++j) {
        if (int c = i->first.compare(j->first)) return c;
        if (int c = i->second.compare(j->second)) return c;
      }
      return cmpNumber(a.size(), b.size());
    }
  }
  return 0;
}

}  // namespace ztw
