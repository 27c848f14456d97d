#pragma once

namespace os {

// Environment changes are process-wide and not thread-safe: programs make
// them during start-up or in a child before exec.
void setEnv(const char* name, const char* value);
void unsetEnv(const char* name);
void clearEnv();

// Whether a D-Bus session bus can be reached without starting one: its
// address is set, or the user's runtime folder holds "bus". (Without one,
// GIO would try to launch a bus of its own.)
bool haveSessionBus();

// While it lives the variable reads as empty. Its value is blanked in place
// (so children started meanwhile see it empty too) and restored afterwards,
// unless the variable has been given new storage in between.
class EnvVarHider {
 public:
  explicit EnvVarHider(const char* name);
  ~EnvVarHider();
  EnvVarHider(const EnvVarHider&) = delete;
  EnvVarHider& operator=(const EnvVarHider&) = delete;

 private:
  const char* name_;
  char* value_ = nullptr;
  char saved_ = 0;
};

}  // namespace os
