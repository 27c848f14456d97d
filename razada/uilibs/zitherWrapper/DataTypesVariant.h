#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "plat/Exception.h"
#include "plat/SecureString.h"
#include "plat/String.h"

namespace ztw {

class DataTypesVariant;

// The nodes and key texts of one map read from a channel: taken in blocks,
// next to each other, and freed together when the last allocator holding
// them goes (so reading and freeing a large map walk memory in order rather
// than wherever the heap put each piece, and a key costs no allocation of
// its own). Nodes erased before that are used again.
class MapArena {
 public:
  // Held once by the caller; node blocks start at firstCount nodes.
  static MapArena* create(size_t firstCount);
  MapArena(const MapArena&) = delete;
  MapArena& operator=(const MapArena&) = delete;

  void hold() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // Whether nodes of this size come from here: the first size asked for.
  bool serves(size_t size) noexcept {
    if (nodeSize_ == 0) nodeSize_ = size;
    return size == nodeSize_;
  }
  void* take() {
    if (free_) {
      Free* f = free_;
      free_ = f->next;
      return f;
    }
    if (cur_ == end_) grow();
    void* p = cur_;
    cur_ += stride_;
    return p;
  }
  void give(void* p) noexcept {
    Free* f = static_cast<Free*>(p);
    f->next = free_;
    free_ = f;
  }
  // A NUL-terminated copy of n bytes in the arena, which lives as long as
  // the arena; null for a text too long to be worth keeping here.
  char* copyText(const char* p, size_t n);
  bool holdsText(const char* p) const noexcept;

 private:
  struct Free {
    Free* next;
  };
  struct Block {
    Block* next;
    size_t size;
  };
  struct Span {
    const char* begin;
    const char* end;
  };
  explicit MapArena(size_t firstCount) : nextCount_(firstCount) {}
  ~MapArena();
  void grow();
  static Block* newBlock(size_t size);
  static void freeBlocks(Block* b) noexcept;

  std::atomic<uint32_t> refs_{1};
  size_t nodeSize_ = 0;
  size_t stride_ = 0;
  size_t nextCount_;
  Block* blocks_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  Free* free_ = nullptr;
  Block* texts_ = nullptr;
  char* textCur_ = nullptr;
  char* textEnd_ = nullptr;
  size_t nextText_ = 256;
  // The text blocks in address order, and the one found last.
  std::vector<Span> textSpans_;
  mutable size_t lastSpan_ = 0;
};

// The map's allocator: the global heap, or a MapArena for a map read from a
// channel. Copies of a map take the heap; moves and swaps keep their nodes'
// arena.
template <typename T>
class MapAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  MapAllocator() noexcept = default;
  // Takes over the caller's hold on the arena.
  static MapAllocator adopting(MapArena* arena) noexcept {
    MapAllocator a;
    a.arena_ = arena;
    return a;
  }
  template <typename U>
  MapAllocator(const MapAllocator<U>& other) noexcept : arena_(other.arena()) {  // NOLINT
    if (arena_) arena_->hold();
  }
  MapAllocator(const MapAllocator& other) noexcept : arena_(other.arena_) {
    if (arena_) arena_->hold();
  }
  MapAllocator(MapAllocator&& other) noexcept : arena_(other.arena_) { other.arena_ = nullptr; }
  MapAllocator& operator=(MapAllocator other) noexcept {
    std::swap(arena_, other.arena_);
    return *this;
  }
  ~MapAllocator() {
    if (arena_) arena_->release();
  }

  T* allocate(size_t n) {
    if (n == 1 && arena_ && arena_->serves(sizeof(T))) return static_cast<T*>(arena_->take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n == 1 && arena_ && arena_->serves(sizeof(T)))
      arena_->give(p);
    else
      std::allocator<T>().deallocate(p, n);
  }
  // An entry's key text from the arena goes with the arena, not the heap.
  template <typename U>
  void destroy(U* p) noexcept;
  MapAllocator select_on_container_copy_construction() const noexcept { return MapAllocator(); }

  MapArena* arena() const noexcept { return arena_; }
  template <typename U>
  bool operator==(const MapAllocator<U>& other) const noexcept {
    return arena_ == other.arena();
  }

 private:
  MapArena* arena_ = nullptr;
};

// Reading a value as a kind it does not hold.
class WrongKind : public plat::Exception {
 public:
  WrongKind(int held, int asked);
  ~WrongKind() override;
};

// Nesting of lists and maps deeper than a reader accepts from outside.
class NestingTooDeep : public plat::Exception {
 public:
  NestingTooDeep();
  ~NestingTooDeep() override;
};

// A value of one of thirteen kinds that crosses a channel. Copies are deep;
// values order by kind, then by content.
class DataTypesVariant {
 public:
  enum Kind : int {
    kNull = 0,
    kBool = 1,
    kInt32 = 2,
    kInt64 = 3,
    kDouble = 4,
    kString = 5,
    kByteList = 6,
    kInt32List = 7,
    kInt64List = 8,
    kDoubleList = 9,
    kList = 10,
    kMap = 11,
    kFloatList = 12,
  };

  using ByteList = std::vector<uint8_t>;
  using Int32List = std::vector<int32_t>;
  using Int64List = std::vector<int64_t>;
  using DoubleList = std::vector<double>;
  using FloatList = std::vector<float>;
  using List = std::vector<DataTypesVariant>;
  using Map = std::map<DataTypesVariant, DataTypesVariant, std::less<DataTypesVariant>,
                       MapAllocator<std::pair<const DataTypesVariant, DataTypesVariant>>>;

  DataTypesVariant() = default;
  DataTypesVariant(bool v);  // NOLINT: a value is made from its content
  DataTypesVariant(int32_t v);
  DataTypesVariant(int64_t v);
  DataTypesVariant(double v);
  DataTypesVariant(plat::String v);
  DataTypesVariant(const char* text);
  DataTypesVariant(ByteList v);
  DataTypesVariant(Int32List v);
  DataTypesVariant(Int64List v);
  DataTypesVariant(DoubleList v);
  DataTypesVariant(FloatList v);
  DataTypesVariant(List v);
  DataTypesVariant(Map v);

  DataTypesVariant(const DataTypesVariant& other);
  DataTypesVariant(DataTypesVariant&& other) noexcept;
  DataTypesVariant& operator=(const DataTypesVariant& other);
  DataTypesVariant& operator=(DataTypesVariant&& other) noexcept;
  ~DataTypesVariant();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == kNull; }

  // Each throws WrongKind when the value holds another kind.
  bool getBool() const { return get<bool>(kBool); }
  int32_t getInt32() const { return get<int32_t>(kInt32); }
  int64_t getInt64() const { return get<int64_t>(kInt64); }
  double getDouble() const { return get<double>(kDouble); }
  const plat::String& getString() const { return get<plat::String>(kString); }
  const ByteList& getByteList() const { return get<ByteList>(kByteList); }
  ByteList& getByteList() { return get<ByteList>(kByteList); }
  const Int32List& getInt32List() const { return get<Int32List>(kInt32List); }
  const Int64List& getInt64List() const { return get<Int64List>(kInt64List); }
  const DoubleList& getDoubleList() const { return get<DoubleList>(kDoubleList); }
  const FloatList& getFloatList() const { return get<FloatList>(kFloatList); }
  const List& getList() const { return get<List>(kList); }
  List& getList() { return get<List>(kList); }
  const Map& getMap() const;
  Map& getMap();

  // Moves the text out into a secure string (no copy is made), leaving a
  // null text; WrongKind when the value holds another kind.
  plat::SecureString takeSecret();
  // Wipes every text and byte list the value holds, in lists and maps too,
  // and leaves the value null.
  void wipe() noexcept;
  // A text from the arena gives it up (a key of a map read from a channel,
  // before it is destroyed); other values are left alone.
  void dropArenaText(const MapArena& arena) noexcept {
    plat::String* text = std::get_if<plat::String>(&v_);
    if (text && text->get() && arena.holdsText(text->get())) text->release();
  }

  // Negative, zero or positive as this value orders before, with or after other.
  int compare(const DataTypesVariant& other) const;
  bool operator<(const DataTypesVariant& other) const {
    // Map keys are mostly texts: those compare here, without the general walk.
    const plat::String* a = std::get_if<plat::String>(&v_);
    const plat::String* b = std::get_if<plat::String>(&other.v_);
    if (a && b && a->get() && b->get()) return std::strcmp(a->get(), b->get()) < 0;
    return compare(other) < 0;
  }
  bool operator==(const DataTypesVariant& other) const { return compare(other) == 0; }

 private:
  // The map sits behind a pointer: std::map may not hold an incomplete type.
  struct MapBox {
    std::unique_ptr<Map> map;
  };
  using Storage = std::variant<std::monostate, bool, int32_t, int64_t, double, plat::String,
                               ByteList, Int32List, Int64List, DoubleList, List, MapBox, FloatList>;

  template <typename T>
  const T& get(Kind k) const {
    if (const T* p = std::get_if<T>(&v_)) return *p;
    throw WrongKind(kind(), k);
  }
  template <typename T>
  T& get(Kind k) {
    if (T* p = std::get_if<T>(&v_)) return *p;
    throw WrongKind(kind(), k);
  }

  Storage v_;
};

// The name of a kind, for messages.
const char* kindName(int kind);

template <typename T>
template <typename U>
void MapAllocator<T>::destroy(U* p) noexcept {
  if constexpr (std::is_same_v<U, std::pair<const DataTypesVariant, DataTypesVariant>>) {
    if (arena_) const_cast<DataTypesVariant&>(p->first).dropArenaText(*arena_);
  }
  p->~U();
}

}  // namespace ztw
