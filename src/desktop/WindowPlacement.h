#pragma once
// Where the main window was and how big, kept in the key/value store between runs.

#include "platform/KeyValueStore.h"

class QWidget;

namespace vidoria {

// Left and top are used only when both are at least 0; the size defaults to 500 x 300.
void RestorePlacement(QWidget& window, const TKeyValueStore& store);
void StorePlacement(const QWidget& window, TKeyValueStore& store);

}  // namespace vidoria
