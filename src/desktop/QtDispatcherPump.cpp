#include "QtDispatcherPump.h"

#include <QMetaObject>

namespace vidoria {

TQtDispatcherPump::TQtDispatcherPump(TMainThreadDispatcher& dispatcher, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher) {
  dispatcher_.SetWakeup([this] {
    // Queued on this object: Qt drops the call if the pump is gone by then.
    QMetaObject::invokeMethod(this, [this] { dispatcher_.Drain(); }, Qt::QueuedConnection);
  });
  // Whatever was posted before the pump existed.
  if (dispatcher_.PendingCount() > 0) QMetaObject::invokeMethod(this, [this] { dispatcher_.Drain(); }, Qt::QueuedConnection);
}

TQtDispatcherPump::~TQtDispatcherPump() { dispatcher_.SetWakeup({}); }

}  // namespace vidoria
