#pragma once

#include <deque>
#include <memory>

#include "cmisc/MsgBox.h"
#include "plat/String.h"
#include "zitherWrapper/CallableChannel.h"
#include "zitherWrapper/CallbackChannel.h"

namespace entVwr {

class MsgBoxZitherQueue;

// A message box in the main session window: "show" on
// "com.tessaly.viewer/msgBoxChannel", the answer as "msgBoxResult".
class MsgBoxZither : public cmisc::MsgBox {
 public:
  static constexpr const char* kChannel = "com.tessaly.viewer/msgBoxChannel";

  // okText, cancelText: labels of the two buttons; null for the standard ones.
  MsgBoxZither(MsgBoxZitherQueue* queue, cmisc::MsgBoxCallback* callback, const char* text,
               uint32_t style, const char* title, const char* okText = nullptr,
               const char* cancelText = nullptr);
  // An unanswered box is withdrawn: its answer, when it comes, goes nowhere.
  ~MsgBoxZither() override;

  void show();

 private:
  friend class MsgBoxZitherQueue;
  void answered(bool yes);

  MsgBoxZitherQueue* queue_;
  cmisc::MsgBoxCallback* callback_;
  plat::String text_, title_;
  uint32_t style_;
  plat::String okText_, cancelText_;
  bool hasOk_, hasCancel_;
};

// The one native end of the channel. The page shows the boxes one at a time
// in the order they came and answers each once, so every answer belongs to
// the oldest box it has not answered yet (a withdrawn box keeps its place).
// A channel per box would share one handler name: the newest box would hear
// the answers meant for the others.
class MsgBoxZitherQueue {
 public:
  MsgBoxZitherQueue();
  ~MsgBoxZitherQueue();
  MsgBoxZitherQueue(const MsgBoxZitherQueue&) = delete;
  MsgBoxZitherQueue& operator=(const MsgBoxZitherQueue&) = delete;

  void show(MsgBoxZither* box, ztw::DataTypesVariant data);
  void withdraw(MsgBoxZither* box);
  // Shown boxes the page has not answered, withdrawn ones included.
  size_t waiting() const { return waiting_.size(); }

 private:
  std::unique_ptr<ztw::CallableChannel> callableChannel_;
  std::unique_ptr<ztw::CallbackChannel> callbackChannel_;
  std::deque<MsgBoxZither*> waiting_;
};

// Makes MsgBoxZither boxes: the process's message boxes go to the main
// session window, through one queue made with the first box.
class MsgBoxZitherFactory : public cmisc::MsgBoxFactory {
 public:
  MsgBoxZitherFactory();
  ~MsgBoxZitherFactory() override;

 protected:
  std::unique_ptr<cmisc::MsgBox> make(vwr::CSession* session, cmisc::MsgBoxCallback* callback,
                                      const char* text, uint32_t style,
                                      const char* title) override;

 private:
  std::unique_ptr<MsgBoxZitherQueue> queue_;
};

}  // namespace entVwr
