#pragma once

#include <map>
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
  // An unanswered box is withdrawn from the page: an answer given
  // meanwhile goes nowhere.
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

// The one native end of the channel. Each box shown gets an id, in "show"
// and in the page's answer, so an answer reaches the box it was given for
// whatever the page showed before: a page that starts afresh (its web
// process was replaced) gets the boxes still open again, in the order they
// came, and answers only those it shows. A withdrawn box is taken from the
// page ("withdraw" with its id); an answer given meanwhile is dropped.
// A callback channel per box would share one handler name: the newest box
// would hear the answers meant for the others.
class MsgBoxZitherQueue {
 public:
  MsgBoxZitherQueue();
  ~MsgBoxZitherQueue();
  MsgBoxZitherQueue(const MsgBoxZitherQueue&) = delete;
  MsgBoxZitherQueue& operator=(const MsgBoxZitherQueue&) = delete;

  void show(MsgBoxZither* box, ztw::DataTypesVariant::Map data);
  void withdraw(MsgBoxZither* box);
  // Shown boxes neither answered nor withdrawn.
  size_t waiting() const { return open_.size(); }

 private:
  struct Open {
    MsgBoxZither* box;
    // The box's own "show", which a fresh page gets again while it lives.
    std::unique_ptr<ztw::CallableChannel> channel;
  };

  std::unique_ptr<ztw::CallbackChannel> callbackChannel_;
  std::map<int32_t, Open> open_;
  int32_t nextId_ = 1;
};

// Makes MsgBoxZither boxes: the process's message boxes go to the main
// session window, through one queue made with the first box.
class MsgBoxZitherFactory : public cmisc::MsgBoxFactory {
 public:
  MsgBoxZitherFactory();
  ~MsgBoxZitherFactory() override;

 protected:
  std::unique_ptr<cmisc::MsgBox> make(vwr::CSession* session, cmisc::MsgBoxCallback* callback,
                                      const char* text, uint32_t style, const char* title) override;

 private:
  std::unique_ptr<MsgBoxZitherQueue> queue_;
};

}  // namespace entVwr
