/*
 * Compares version texts number by number, reads the newest version from the first non-empty line
 * of a control file, and builds the update address. Numbers splits any text into saturating
 * decimal numbers for CompareVersions. IsVersionText is the strict gate for a control-file line in
 * the tab form. A line in the hexadecimal form is packed and handed to VersionText.
 */
#include "app/U_Versions.h"

#include "app/C_LangPack.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace vidoria {
namespace {

// With n at most 10^18, n * 10 + 9 stays below 2^64, which is about 1.8 * 10^19.
constexpr uint64_t kNumberCap = 1'000'000'000'000'000'000;  // 10^18: no overflow of n * 10 + 9

std::vector<uint64_t> Numbers(std::string_view text) {
  std::vector<uint64_t> out;
  bool inNumber = false;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      if (!inNumber) out.push_back(0);
      inNumber = true;
      out.back() = std::min<uint64_t>(out.back() * 10 + static_cast<uint64_t>(ch - '0'), kNumberCap);
    } else if (ch != ' ' && ch != '\t') {
      // Any character but a digit, space or tab ends the number. Spaces and tabs are skipped
      // inside a number, so "1 2" reads as 12.
      inNumber = false;
    }
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// One to four dot-separated numbers, nothing else.
bool IsVersionText(std::string_view s) {
  int numbers = 0;
  size_t digits = 0;
  for (char ch : s) {
    if (ch >= '0' && ch <= '9') {
      // At most 9 digits per number and 4 numbers. A fourth dot is refused, as are a leading dot
      // and "1..2"; a trailing dot fails the final digits test.
      if (++digits > 9) return false;
    } else if (ch == '.' && digits > 0) {
      if (++numbers >= 4) return false;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0;
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  const auto na = Numbers(a), nb = Numbers(b);
  for (size_t i = 0; i < std::max(na.size(), nb.size()); ++i) {
    const uint64_t x = i < na.size() ? na[i] : 0, y = i < nb.size() ? nb[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

std::optional<std::string> LatestVersionOf(std::string_view body) {
  while (!body.empty()) {
    const size_t end = body.find('\n');
    std::string_view line = Trim(body.substr(0, end));
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    if (line.empty()) continue;
    if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      const std::string_view hex = Trim(line.substr(0, eq));
      // Only the first non-empty line counts. A key of 1 to 8 hexadecimal digits is packed four
      // bits per digit, so "1A2B" gives 0x1A2B.
      if (hex.empty() || hex.size() > 8) return std::nullopt;
      uint32_t packed = 0;
      for (char ch : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return std::nullopt;
        packed = packed << 4 | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10));
      }
      return VersionText(packed);
    }
    const std::string_view version = Trim(line.substr(0, line.find('\t')));
    if (!IsVersionText(version)) return std::nullopt;
    return std::string(version);
  }
  return std::nullopt;
}

std::string UpdateAddress(std::string_view base, std::string_view controlFile) {
  std::string url(base);
  if (url.empty() || url.back() != '/') url += '/';
  url += controlFile;
  if (url.find("://") == std::string::npos) url = "https://" + url;
  return url;
}

}  // namespace vidoria
