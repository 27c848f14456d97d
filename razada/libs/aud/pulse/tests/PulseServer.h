#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "TestDaemon.h"

namespace aud::test {

// A private PulseAudio server for one test: its socket in a scratch runtime
// folder, PULSE_SERVER pointing at it while the object lives, and a null sink
// per description given, and as many null sources as asked for. Nothing
// reaches the machine's own sound server.
class PulseServer {
 public:
  explicit PulseServer(std::vector<std::string> sinkDescriptions = {"Test Speakers"},
                       int nullSources = 0);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool started() const { return started_; }
  // Stops the server (as if it crashed) and starts it again on the same socket.
  void kill();
  bool restart();

  // The sink of the i-th description ("qtm_sink<i>") and its monitor source.
  static std::string sinkName(int i) { return "qtm_sink" + std::to_string(i); }
  static std::string monitor(int i) { return sinkName(i) + ".monitor"; }
  // The i-th null source; the first one is the default source.
  static std::string sourceName(int i) { return "qtm_source" + std::to_string(i); }
  // A pactl or parec command line against this server, with its output.
  std::string run(const std::string& command) const;
  const std::string& socket() const { return socket_; }

 private:
  bool start();

  std::vector<std::string> sinks_;
  int sources_;
  plattest::ScratchDir scratch_;
  std::string dir_;
  std::string socket_;
  std::unique_ptr<io::test::ScopedEnv> server_;
  std::unique_ptr<io::test::ScopedEnv> runtime_;
  io::test::TestDaemon daemon_;
  bool started_ = false;
};

// A capture of a monitor (mono s16le at 48 kHz) in 10 ms stretches: a
// stream that ran dry (the test's feeding starved on a loaded machine)
// leaves silent ones, which say nothing of the level it played at.
struct Stretches {
  double soundingRms = 0;  // over the stretches that were not silent
  double silentShare = 1;  // of all the stretches
};
Stretches measureStretches(const std::string& rawPath);

// Turns of the GLib default context until done() or the time (ms) is up.
bool spinUntil(const std::function<bool()>& done, int ms);
// Turns of the GLib default context for the time (ms).
void spinFor(int ms);

}  // namespace aud::test
