#pragma once

// What the interface tests start and drive: an X server of their own, the
// program under test with a private home, its windows and their pictures.
// Everything started here is stopped by the destructors, and at the latest
// when the test program ends. Programs built with qtm_ui_tests() (or a
// library's tests/*UiTest.cpp) run one CTest entry per file with this
// harness's main (UiMain.cpp): progress lines, a time limit that reports
// what was waited for, and logs kept for a failed test.
#include "AppRun.h"
#include "MuiLink.h"
#include "Processes.h"
#include "Screenshots.h"
#include "XServer.h"
