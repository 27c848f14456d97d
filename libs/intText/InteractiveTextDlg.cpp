/*
 * Holds the process's one dialog factory as a plain pointer that the setter overwrites, so whoever
 * sets a factory keeps it alive until it is replaced.
 */
#include "intText/InteractiveTextDlg.h"

namespace intText {

namespace {

InteractiveTextDlgFactory* gFactory = nullptr;

}  // namespace

InteractiveTextDlgCallback::~InteractiveTextDlgCallback() = default;
InteractiveTextDlg::~InteractiveTextDlg() = default;
InteractiveTextDlgFactory::~InteractiveTextDlgFactory() = default;

void setInteractiveTextDlgFactory(InteractiveTextDlgFactory* factory) { gFactory = factory; }

InteractiveTextDlgFactory* interactiveTextDlgFactory() { return gFactory; }

}  // namespace intText
