#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/MsgIpc.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace score {

// A named tree of entries that one process publishes and another mirrors
// over a named-message channel. Each change travels as one message; the
// mirror applies it and tells its observers, once per batch when the
// publisher holds notifications back.
class StatusDb : private io::MsgIpc::Reader {
 public:
  // Wire limits: names are short strings, values are cut by the writer and
  // refused above this by the reader.
  static constexpr int32_t kMaxNameLength = 255;
  static constexpr int32_t kMaxValueLength = 10000;
  // Nesting refused beyond this, so a peer's message cannot exhaust the stack.
  static constexpr int kMaxDepth = 64;
  // The largest message a non-blocking channel buffers for a database.
  static constexpr int32_t kMaxMsgSize = 1 << 20;

  class Owner;

  class Entry {
   public:
    Entry(std::string name, uint32_t order, Owner* owner);
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const std::string& name() const { return name_; }
    uint32_t order() const { return order_; }
    Owner* owner() const { return owner_; }
    const std::map<std::string, std::string>& attrs() const { return attrs_; }
    const std::vector<std::unique_ptr<Entry>>& children() const { return children_; }

    // The entry at the path below this one ("a/b"); null when a component is missing.
    Entry* find(const char* path);
    Entry* child(const std::string& name) const;
    // With replace false an existing child of the name is returned as it is;
    // otherwise a new empty entry takes its place. No owner: this entry's.
    Entry* getOrAddChild(const std::string& name, uint32_t order, Owner* owner, bool replace);
    // Inserts by signed order, newest first among equals, replacing a child
    // of the same name.
    Entry* addChild(std::unique_ptr<Entry> entry);

    void setAttr(const std::string& key, std::string value) { attrs_[key] = std::move(value); }
    void setText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Null when absent.
    const char* getAttr(const char* key) const;

    // Reading gives every node of the subtree the owner; a failed read
    // leaves nothing behind.
    static std::unique_ptr<Entry> read(rdr::InStream& in, Owner* owner, int depth = 0);
    void write(rdr::OutStream& out) const;

   private:
    friend class StatusDb;
    std::unique_ptr<Entry> unlink(Entry* child);

    std::string name_;
    uint32_t order_;
    Owner* owner_;
    std::map<std::string, std::string> attrs_;
    std::vector<std::unique_ptr<Entry>> children_;
  };

  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void statusDbChanged(StatusDb* db) = 0;
  };

  class EntryRef;

  // Who made an entry: decides who may remove it and whether the removal
  // goes to the peer. Entries of an owner are removed (removeAll) before it goes.
  class Owner {
   public:
    Owner(StatusDb* db, bool announce) : db_(db), announce_(announce) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    StatusDb* db() const { return db_; }
    bool announces() const { return announce_; }

    // The path's parent must exist. Releasing the reference sends the entry.
    EntryRef addEntry(const char* path, uint32_t order, bool replace);
    void removeAll();
    // Removes the entry if it is this owner's, otherwise this owner's
    // entries below it.
    void removeEntry(Entry* parent, Entry* entry, const std::string& path);

   private:
    StatusDb* db_;
    bool announce_;
  };

  // A publisher's hold on a new entry: set its attributes, then release it
  // (or let it go) to send it with its subtree to the peer.
  class EntryRef {
   public:
    EntryRef(Entry* entry, std::string parentPath, StatusDb* db)
        : entry_(entry), parentPath_(std::move(parentPath)), db_(db) {}
    EntryRef(EntryRef&& other) noexcept;
    EntryRef& operator=(EntryRef&&) = delete;
    ~EntryRef();

    Entry* operator->() const { return entry_; }
    Entry* get() const { return entry_; }
    void release();

   private:
    Entry* entry_;
    std::string parentPath_;
    StatusDb* db_;
  };

  StatusDb(const char* name, io::MsgIpc* channel);
  ~StatusDb() override;
  StatusDb(const StatusDb&) = delete;
  StatusDb& operator=(const StatusDb&) = delete;

  const std::string& name() const { return root_.name(); }
  Entry* root() { return &root_; }
  Owner* ownOwner() { return &own_; }
  io::MsgIpc* ipc() const { return ipc_; }
  const std::string& addName() const { return addName_; }
  const std::string& remName() const { return remName_; }
  const std::string& notifyName() const { return notifyName_; }
  bool notifying() const { return notify_; }
  bool pending() const { return pending_; }

  // Null or empty path: the root.
  Entry* findEntry(const char* path);
  void addRemObserver(Observer* observer, bool add);
  void changed();
  // Sets the local flag and tells the peer; calls no observer.
  void setNotify(bool notify);
  // Drops what came from the peer and sends every remaining top-level entry.
  void publishAll();
  void sendAdd(const std::string& parentPath, const Entry* entry);
  void sendRem(const std::string& path);
  // Applies a removal received from the peer.
  void removePath(const std::string& path);

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

 private:
  void removeOwn();

  io::MsgIpc* ipc_;
  std::string addName_, remName_, notifyName_;
  std::vector<Observer*> observers_;
  bool notify_ = true;
  bool pending_ = false;
  Entry root_;
  Owner own_;
};

}  // namespace score
