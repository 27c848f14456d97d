/*
 * Starts a pulseaudio daemon with null devices, points this process and its children at it, and
 * waits until it can be used. The constructor sets the environment and then calls start(), which
 * builds the module list and polls with run() until the devices are listed. restart() goes through
 * start() again on the same socket path. The free functions turn the GLib default context for a
 * while, or measure how loud a raw capture was.
 */
#include "PulseServer.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "plat/Time.h"

namespace aud::test {

PulseServer::PulseServer(std::vector<std::string> sinkDescriptions, int nullSources)
    : sinks_(std::move(sinkDescriptions)), sources_(nullSources), dir_(scratch_.path()) {
  socket_ = dir_ + "/native";
  // Both variables must be set before start(): the pactl commands it runs find the server through
  // them.
  runtime_ = std::make_unique<io::test::ScopedEnv>("PULSE_RUNTIME_PATH", dir_.c_str());
  server_ = std::make_unique<io::test::ScopedEnv>("PULSE_SERVER", ("unix:" + socket_).c_str());
  started_ = start();
}

PulseServer::~PulseServer() { daemon_.stop(); }

bool PulseServer::start() {
  std::vector<std::string> argv = {
      "pulseaudio",
      "--daemonize=no",
      "-n",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--disable-shm=yes",
      "--log-target=stderr",
      "-L",
      "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
  for (size_t i = 0; i < sinks_.size(); i++) {
    argv.push_back("-L");
    // The description is quoted for the module's argument parser.
    argv.push_back("module-null-sink rate=48000 sink_name=" + sinkName(static_cast<int>(i)) +
                   " sink_properties='device.description=\"" + sinks_[i] + "\"'");
  }
  for (int i = 0; i < sources_; i++) {
    argv.push_back("-L");
    argv.push_back("module-null-source rate=48000 source_name=" + sourceName(i));
  }
  daemon_.start(argv);
  if (!daemon_.waitForPath(socket_)) return false;
  // The socket appears before the modules are loaded: wait for the devices.
  int64_t end = plat::monotonicNow() + 10000 * plat::kTicksPerMs;
  while (plat::monotonicNow() < end) {
    std::string sinks = run("pactl list sinks short");
    std::string sources = sources_ > 0 ? run("pactl list sources short") : "";
    // Looks for the last device of each kind, the last ones on the command line: with two sinks
    // and one source, qtm_sink1 and qtm_source0. This needs at least one sink description.
    if (sinks.find(sinkName(static_cast<int>(sinks_.size()) - 1)) != std::string::npos &&
        (sources_ == 0 || sources.find(sourceName(sources_ - 1)) != std::string::npos)) {
      // The first sink is "output" and the first null source "input",
      // whatever the server would choose.
      if (sinks_.size() > 1) run("pactl set-default-sink " + sinkName(0));
      // Needed even for a single source, as the monitor of a null sink is a source too.
      if (sources_ > 0) run("pactl set-default-source " + sourceName(0));
      return true;
    }
    g_usleep(50000);
  }
  return false;
}

void PulseServer::kill() { daemon_.stop(); }

// The old socket file goes first, or waitForPath() could take it for the new server's. started()
// keeps the result of the first start.
bool PulseServer::restart() {
  daemon_.stop();
  ::unlink(socket_.c_str());
  return start();
}

// Blocks until the command ends its output. Errors come mixed into the text and the exit status is
// dropped; a failed popen gives an empty string.
std::string PulseServer::run(const std::string& command) const {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Tests done() before the clock, so a condition that already holds succeeds even with 0 ms. The
// turns don't block; the short sleep keeps the loop from using a whole core.
bool spinUntil(const std::function<bool()>& done, int ms) {
  int64_t end = plat::monotonicNow() + int64_t(ms) * plat::kTicksPerMs;
  while (!done()) {
    if (plat::monotonicNow() >= end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

void spinFor(int ms) {
  spinUntil([] { return false; }, ms);
}

Stretches measureStretches(const std::string& rawPath) {
  std::ifstream in(rawPath, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  // 480 samples are 10 ms at 48 kHz; a shorter rest at the end is not counted.
  const size_t n = 480;
  double sum = 0;
  size_t sounding = 0, all = 0;
  for (size_t at = 0; at + n <= samples.size(); at += n, all++) {
    double s = 0;
    for (size_t i = at; i < at + n; i++) s += double(samples[i]) * samples[i];
    // Under 1% of full scale counts as silent. With 25 silent stretches of 100, silentShare is
    // 0.25 and the level comes from the other 75.
    if (std::sqrt(s / n) / 32768 < 0.01) continue;
    sum += s;
    sounding++;
  }
  Stretches out;
  // A missing or too short file has no stretches and gives level 0, share 1.
  out.soundingRms = sounding ? std::sqrt(sum / double(sounding * n)) / 32768 : 0;
  out.silentShare = all ? 1 - double(sounding) / double(all) : 1;
  return out;
}

}  // namespace aud::test
