#pragma once
// Where the main window was and how big, kept in the key/value store between runs.

#include "platform/KeyValueStore.h"

#include <QRect>
#include <QSize>

class QWidget;

namespace vidoria {

// The smallest first-start size: every command of the toolbar shows at it.
inline constexpr QSize kFirstStartMinimum{960, 600};
// Where the window opens when nothing is stored: 70 % of the available screen, at least
// kFirstStartMinimum (capped to a screen that can hold that), centred.
QRect FirstStartGeometry(const QRect& available);

// Left and top are used only when both are at least 0 and a size is stored; without a
// stored size the window opens at FirstStartGeometry.
void RestorePlacement(QWidget& window, const TKeyValueStore& store);
void StorePlacement(const QWidget& window, TKeyValueStore& store);

}  // namespace vidoria
