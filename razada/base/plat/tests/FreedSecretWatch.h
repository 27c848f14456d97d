#pragma once

#include <pthread.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

namespace plat::test {

// While it lives, every block its thread frees (through the sanitizer's
// allocator hooks) is searched for the texts: a secret freed without being
// wiped first is counted. Peers that the test runs on threads of its own
// (scripted servers) are not watched. One watch at a time; only sanitizer
// builds have the hooks. QTM_FREED_SECRET_TRACE in the environment prints
// where each copy was freed.
class FreedSecretWatch {
 public:
  FreedSecretWatch(std::initializer_list<const char*> needles);
  ~FreedSecretWatch();
  FreedSecretWatch(const FreedSecretWatch&) = delete;
  FreedSecretWatch& operator=(const FreedSecretWatch&) = delete;

  static bool available();
  // Freed blocks that held one of the texts so far.
  int hits() const { return hits_.load(); }

 private:
  friend struct FreedSecretHooks;
  std::vector<std::string> needles_;
  // Only the sanitizer builds with allocator hooks read it.
  [[maybe_unused]] pthread_t thread_;
  std::atomic<int> hits_{0};
};

}  // namespace plat::test
