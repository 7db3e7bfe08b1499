#include "WindowPlacement.h"

#include "project/U_AuteurSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace vidoria {
namespace {
constexpr const char* kKey = TAuteurSettings::kRootKey;
}

QRect FirstStartGeometry(const QRect& available) {
  // Room for the title list, the preview and the log side by side; never so small that the
  // commands do not fit, and within a screen big enough to hold that.
  int width = std::max(kFirstStartMinimum.width(), available.width() * 7 / 10);
  int height = std::max(kFirstStartMinimum.height(), available.height() * 7 / 10);
  if (available.width() >= kFirstStartMinimum.width()) width = std::min(width, available.width());
  if (available.height() >= kFirstStartMinimum.height()) height = std::min(height, available.height());
  QRect r(0, 0, width, height);
  r.moveCenter(available.center());
  return r;
}

void RestorePlacement(QWidget& window, const TKeyValueStore& store) {
  const auto left = store.ReadInteger(kKey, "Main_Left");
  const auto top = store.ReadInteger(kKey, "Main_Top");
  const auto width = store.ReadInteger(kKey, "Main_Width");
  const auto height = store.ReadInteger(kKey, "Main_Height");
  if (!width || !height) {
    // Nothing stored: the first start.
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect r = FirstStartGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800));
    window.resize(r.size());
    window.move(r.topLeft());
  } else {
    window.resize(static_cast<int>(*width), static_cast<int>(*height));
  }
  if (width && height && left && top && *left >= 0 && *top >= 0) window.move(static_cast<int>(*left), static_cast<int>(*top));
  if (store.ReadBool(kKey, "Main_Maximized").value_or(false)) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void StorePlacement(const QWidget& window, TKeyValueStore& store) {
  // A maximised window keeps the place it had before, to come back to.
  const QRect r = window.isMaximized() ? window.normalGeometry() : window.geometry();
  const QPoint pos = window.isMaximized() ? r.topLeft() : window.pos();
  store.WriteBool(kKey, "Main_Maximized", window.isMaximized());
  store.WriteInteger(kKey, "Main_Left", pos.x());
  store.WriteInteger(kKey, "Main_Top", pos.y());
  store.WriteInteger(kKey, "Main_Height", r.height());
  store.WriteInteger(kKey, "Main_Width", r.width());
}

}  // namespace vidoria
