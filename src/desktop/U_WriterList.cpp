#include "U_WriterList.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace vidoria {

QString WriterText(const TWriterEntry& writer) {
  if (writer.device.empty() || writer.name.find(writer.device) != std::string::npos)
    return QString::fromStdString(writer.name);
  if (writer.name.empty()) return QString::fromStdString(writer.device);
  return QString::fromStdString(writer.name + " (" + writer.device + ")");
}

std::vector<TWriterEntry> DistinctWriters(std::vector<TWriterEntry> writers) {
  std::vector<TWriterEntry> out;
  std::set<std::string> seen;
  for (TWriterEntry& w : writers) {
    std::error_code ec;
    // /dev/cdrom and /dev/sr0 are one drive; a device that can't be resolved (an image
    // file still to be written) is compared as written.
    const std::filesystem::path resolved = std::filesystem::canonical(w.device, ec);
    if (!seen.insert(ec ? w.device : resolved.string()).second) continue;
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace vidoria
