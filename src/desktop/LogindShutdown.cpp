/*
 * Powers the machine off through logind's Manager interface on the system D-Bus. Returns false,
 * with a message in error, when the bus cannot be reached or the call is refused.
 */
#include "LogindShutdown.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace vidoria {

bool TLogindShutdown::PowerOff(std::string& error) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    error = bus.lastError().message().toStdString();
    // lastError can carry no text; the caller still gets a message to show.
    if (error.empty()) error = "The system bus is not available.";
    return false;
  }
  QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", bus);
  // false: no interactive authorisation; a refusal comes back as an error.
  const QDBusReply<void> reply = manager.call("PowerOff", false);
  if (!reply.isValid()) {
    error = reply.error().message().toStdString();
    return false;
  }
  return true;
}

}  // namespace vidoria
