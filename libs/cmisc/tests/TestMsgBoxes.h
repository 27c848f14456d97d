#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cmisc/MsgBox.h"

namespace cmisctest {

// The session's message boxes, answered by the test; each shown is kept as
// "style|title|text". Installed for the object's life.
struct TestMsgBoxes : cmisc::MsgBoxFactory {
  struct Box : cmisc::MsgBox {
    Box(TestMsgBoxes* o, cmisc::MsgBoxCallback* c) : owner(o), callback(c) {}
    ~Box() override { std::erase(owner->open, this); }
    TestMsgBoxes* owner;
    cmisc::MsgBoxCallback* callback;
  };
  TestMsgBoxes() { install(this); }
  ~TestMsgBoxes() override { install(nullptr); }
  std::unique_ptr<cmisc::MsgBox> make(vwr::CSession*, cmisc::MsgBoxCallback* callback,
                                      const char* text, uint32_t style,
                                      const char* title) override {
    shown.push_back(std::to_string(style) + "|" + title + "|" + text);
    auto box = std::make_unique<Box>(this, callback);
    open.push_back(box.get());
    return box;
  }
  // The newest open box is answered.
  void answer(bool yes) {
    ASSERT_FALSE(open.empty());
    Box* box = open.back();
    box->callback->questionAnswered(box, yes);
  }
  std::vector<std::string> shown;
  std::vector<Box*> open;
};

}  // namespace cmisctest
