/*
 * Hands every free hook call to the watch held in gWatch, which searches the block before its
 * memory is given back. The hooks go in once for the process and stay; constructing a watch only
 * stores its pointer there, and destroying it clears it. In builds without the hooks nothing is
 * registered and the count stays zero.
 */
#include "FreedSecretWatch.h"

#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QTM_FREE_HOOKS 1
#endif
#endif
#if !defined(QTM_FREE_HOOKS) && defined(__SANITIZE_ADDRESS__)
#define QTM_FREE_HOOKS 1
#endif

#ifdef QTM_FREE_HOOKS
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace plat::test {

namespace {
std::atomic<FreedSecretWatch*> gWatch{nullptr};
}  // namespace

struct FreedSecretHooks {
  static void onMalloc(const volatile void*, size_t) {}
  static void onFree(const volatile void* p) {
#ifdef QTM_FREE_HOOKS
    FreedSecretWatch* w = gWatch.load();
    // The size may be asked only of a block the allocator owns, so ownership is tested first.
    if (!w || !p || !pthread_equal(w->thread_, pthread_self()) || !__sanitizer_get_ownership(p))
      return;
    const size_t size = __sanitizer_get_allocated_size(p);
    for (const std::string& n : w->needles_)
      if (size >= n.size() && memmem(const_cast<const void*>(p), size, n.data(), n.size())) {
        // Counted per text: a block holding two of them adds two.
        w->hits_++;
        // Where the copy was freed, when asked for.
        if (getenv("QTM_FREED_SECRET_TRACE")) __sanitizer_print_stack_trace();
      }
#else
    (void)p;
#endif
  }
};

bool FreedSecretWatch::available() {
#ifdef QTM_FREE_HOOKS
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(
                                    FreedSecretHooks::onMalloc, FreedSecretHooks::onFree) != 0;
  return installed;
#else
  return false;
#endif
}

FreedSecretWatch::FreedSecretWatch(std::initializer_list<const char*> needles)
    : needles_(needles.begin(), needles.end()), thread_(pthread_self()) {
  if (available()) gWatch.store(this);
}

FreedSecretWatch::~FreedSecretWatch() {
  FreedSecretWatch* self = this;
  // Clears the pointer only if it still names this watch, so one registered later stays.
  gWatch.compare_exchange_strong(self, nullptr);
}

}  // namespace plat::test
