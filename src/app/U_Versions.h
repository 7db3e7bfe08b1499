#pragma once
// Version texts: comparing versions (project files, the update check), reading the
// latest version out of the control file the web site publishes, and the update
// check's request address.

#include <optional>
#include <string>
#include <string_view>

namespace vidoria {

// Positive when `a` is newer than `b`, 0 when equal, negative when older. Each text is a
// sequence of decimal numbers separated by anything but digits, spaces and tabs (spaces
// inside a number are ignored); a missing number counts as 0. Numbers saturate instead
// of overflowing. So 2.1.1.151 < 2.1.2 and 2.1 == 2.1.0.0.
int CompareVersions(std::string_view a, std::string_view b);

// The latest version named by a control file: its first non-empty line, either
// "a.b.c.d[<tab>YYYY/MM/DD HH:NN:SS]" or "<hexadecimal packed version>=...". A first
// line that is no version (a captive portal's HTML page, an error text) gives nothing.
std::optional<std::string> LatestVersionOf(std::string_view controlFile);

// base + "/" (unless it ends with one) + control file; "https://" goes in front when the
// address names no scheme. An address with another scheme keeps it (and the update
// check refuses anything but https).
std::string UpdateAddress(std::string_view base, std::string_view controlFile);

}  // namespace vidoria
