#include "WindowPlacement.h"

#include "project/U_AuteurSettings.h"

#include <QWidget>

namespace vidoria {
namespace {
constexpr const char* kKey = TAuteurSettings::kRootKey;
}

void RestorePlacement(QWidget& window, const TKeyValueStore& store) {
  const auto left = store.ReadInteger(kKey, "Main_Left");
  const auto top = store.ReadInteger(kKey, "Main_Top");
  const int width = static_cast<int>(store.ReadInteger(kKey, "Main_Width").value_or(500));
  const int height = static_cast<int>(store.ReadInteger(kKey, "Main_Height").value_or(300));
  window.resize(width, height);
  if (left && top && *left >= 0 && *top >= 0) window.move(static_cast<int>(*left), static_cast<int>(*top));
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
