#include "Sandbox.h"

#include <seccomp.h>
#include <sys/mman.h>

#include <initializer_list>

namespace http::pachelper {

bool enterSandbox(int fd) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
  if (!ctx) return false;
  bool ok = true;
  auto allow = [&](int call) { ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) == 0; };
  // One condition on an argument: its value masked, then compared.
  auto allowIf = [&](int call, unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b) {
    const scmp_arg_cmp cmp{arg, op, a, b};
    ok = ok && seccomp_rule_add_array(ctx, SCMP_ACT_ALLOW, call, 1, &cmp) == 0;
  };
  allowIf(SCMP_SYS(read), 0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd), 0);
  allowIf(SCMP_SYS(write), 0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd), 0);
  // Memory, never executable.
  allowIf(SCMP_SYS(mmap), 2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
  allowIf(SCMP_SYS(mprotect), 2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
  for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise)})
    allow(call);
  // Asking which signal stack is in use (the sanitizers do, before a
  // function that does not return); never setting one.
  allowIf(SCMP_SYS(sigaltstack), 0, SCMP_CMP_EQ, 0, 0);
  // Clocks for Date and the PAC time helpers (usually answered without a call).
  for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(time)}) allow(call);
  // Locks and signals of the C library and the allocator, and the end.
  for (int call :
       {SCMP_SYS(futex), SCMP_SYS(sched_yield), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
        SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(exit), SCMP_SYS(exit_group)})
    allow(call);
  ok = ok && seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  return ok;
}

}  // namespace http::pachelper
