#pragma once

#include "ab/PasswordStore.h"

namespace abtest {

// A password store that keeps nothing and answers no; tests override the
// operations they script.
class StubPasswordStore : public ab::PasswordStore {
 public:
  bool get(const char* name, plat::SecureString& password) override;
  void list(std::vector<Entry>& out) override;
  bool has(const char* name) override;
  bool isEmpty() override;
  void set(const char* name, const char* password) override;
  void setMany(const std::vector<Entry>& entries) override;
  void remove(const char* name) override;
  void clear(bool forgetMaster) override;
};

}  // namespace abtest
