#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace mui {

class MuElement;
class MuObserver;

// Indexes of the toolkit metrics.
enum Metric : int {
  kMetricSpacing = 0,       // between neighbouring elements of layouts and button bars
  kMetricLabelGap = 1,      // between a label and its control
  kMetricDialogMargin = 2,  // around a dialog's body
  kMetricFrameMargin = 3,
  kMetricButtonHeight = 4,  // minimum height of a push button
  kMetricButtonWidth = 5,   // minimum width of a push button with a label
  kMetricList = 6,
  kMetricIndent = 7,  // indent of layouts; minimum height of a check box
  kMetricCount = 8,
};

// Toolkit units are eighths of a millimetre; "ppmm" says how many pixels
// make a millimetre. Halves round away from zero.
int32_t unitsToPixels(int32_t units);

// The process-wide toolkit object: metrics, the live dialogs and the global
// observers. Main thread only.
class Mui {
 public:
  Mui();
  virtual ~Mui();
  Mui(const Mui&) = delete;
  Mui& operator=(const Mui&) = delete;

  // Fails "mui_" for null.
  static void setInstance(Mui* toolkit);
  // Fails "mui" before installation.
  static Mui& inst();
  static bool installed();

  // Stores the units and recomputes every pixel value at the current "ppmm".
  static void setMetrics(const int32_t (&units)[kMetricCount]);
  static int32_t metricUnits(int index) { return units_[index]; }
  static int32_t metricPixels(int index) { return pixels_[index]; }

  // Adds or removes a dialog, then adds or removes every global observer on it.
  void registerDialog(MuElement* dialog, bool add);
  // Observes every dialog alive now and every one registered later.
  void addGlobalObserver(MuObserver* observer, bool add);

  const std::map<int32_t, MuElement*>& dialogs() const { return dialogs_; }

 protected:
  // Platforms replace some of the units in force: {index, units} pairs.
  static void replaceUnits(std::initializer_list<std::pair<int, int32_t>> changes);

 private:
  static int32_t units_[kMetricCount];
  static int32_t pixels_[kMetricCount];

  std::map<int32_t, MuElement*> dialogs_;
  std::vector<MuObserver*> globalObservers_;
};

// A member of every dialog: registered for the dialog's lifetime.
class DialogRegistration {
 public:
  explicit DialogRegistration(MuElement* dialog);
  ~DialogRegistration();
  DialogRegistration(const DialogRegistration&) = delete;
  DialogRegistration& operator=(const DialogRegistration&) = delete;

 private:
  MuElement* dialog_;
};

// The toolkit without a display: the macOS units, so that sizes match the
// product's reference figures. Tests and tools use it.
class MuiHeadless : public Mui {
 public:
  MuiHeadless();
};

// Installs the headless toolkit object (made once) and the headless makers
// of every element kind; running it again changes nothing.
void installHeadlessFactories();

// Adds the "mui_" texts; only the first call does anything.
void registerMessages();

}  // namespace mui
