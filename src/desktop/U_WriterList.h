#pragma once
// How the desktop names writers: each device once, by its name with the device added
// where the name does not show it already.

#include "burn/U_EngineBase.h"

#include <QString>

#include <vector>

namespace vidoria {

// The name with the device in brackets; a name that holds its device is shown as is.
QString WriterText(const TWriterEntry& writer);
// The writers in their order, without a second entry for a device already listed (the
// same device under another path, such as a link to it).
std::vector<TWriterEntry> DistinctWriters(std::vector<TWriterEntry> writers);

}  // namespace vidoria
