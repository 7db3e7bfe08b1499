#pragma once
// Lets Qt's event loop run what other threads post to the main-thread dispatcher: a post
// into an empty queue schedules one queued drain on this object's thread.

#include "platform/Dispatcher.h"

#include <QObject>

namespace vidoria {

class TQtDispatcherPump : public QObject {
  Q_OBJECT
 public:
  explicit TQtDispatcherPump(TMainThreadDispatcher& dispatcher, QObject* parent = nullptr);
  ~TQtDispatcherPump() override;

 private:
  TMainThreadDispatcher& dispatcher_;
};

}  // namespace vidoria
