#include "app/U_SizeText.h"

#include "platform/MessageFormat.h"

#include <cmath>

namespace vidoria {

std::string SizeText(int64_t bytes) {
  static const char* units[] = {"b.", "Kb.", "Mb.", "Gb.", "Tb."};
  double v = static_cast<double>(bytes);
  int u = 0;
  // The unit is chosen on the number as printed: 1023.999 Kb. shows as "1.00 Mb.", not
  // as "1024.00 Kb.".
  while (u < 4 && std::fabs(u == 0 ? v : std::round(v * 100) / 100) >= 1024.0) {
    v /= 1024.0;
    ++u;
  }
  if (u == 0) return SafeFormat("%d %s", bytes, std::string(units[0]));
  return SafeFormat("%.2f %s", v, std::string(units[u]));
}

}  // namespace vidoria
