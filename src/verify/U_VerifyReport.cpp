/*
 * Collects the checker's findings, keeping error and warning totals over every finding, including
 * those not listed. Beyond kMaxRepeats of one check in one file, or kMaxPerCheck of one check
 * overall, further findings fold into one placeholder entry whose text counts them. Summary and
 * Json render that same state as text or as a JSON object.
 */
#include "verify/U_VerifyReport.h"

#include "platform/MessageFormat.h"

#include <cstdio>

namespace vidoria {

namespace {

std::string JsonText(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The place without its position: "VTS_01_1.VOB sector 120" -> "VTS_01_1.VOB".
std::string FileOf(const std::string& where) { return where.substr(0, where.find(' ')); }

}  // namespace

void TVerifyReport::Error(std::string_view check, std::string where, std::string text) {
  Add(TFindingSeverity::Error, check, std::move(where), std::move(text));
}

void TVerifyReport::Warning(std::string_view check, std::string where, std::string text) {
  Add(TFindingSeverity::Warning, check, std::move(where), std::move(text));
}

void TVerifyReport::Add(TFindingSeverity s, std::string_view check, std::string where, std::string text) {
  (s == TFindingSeverity::Error ? errors_ : warnings_)++;
  const std::string file = FileOf(where), inFile = std::string(check) + "|" + file;
  // The per-file key comes first. A finding folded here does not advance the per-check count, so
  // kMaxPerCheck counts only findings that passed the per-file cap.
  if (++repeats_[inFile] > kMaxRepeats) return Omit(inFile, s, check, file, "… and %d more like this");
  if (++perCheck_[std::string(check)] > kMaxPerCheck)
    return Omit(std::string(check), s, check, {}, "… and %d more like this in other places");
  findings_.push_back({s, std::string(check), std::move(where), std::move(text)});
}

void TVerifyReport::Omit(const std::string& key, TFindingSeverity s, std::string_view check, std::string where,
                         const char* format) {
  ++suppressed_;
  // The first omission under a key appends a placeholder at the current end and remembers its
  // index. Later omissions rewrite its text, so the third reads "… and 3 more like this".
  auto [it, first] = omitted_.try_emplace(key);
  TOmitted& o = it->second;
  if (first) {
    o.index = findings_.size();
    findings_.push_back({s, std::string(check), std::move(where), {}});
  }
  findings_[o.index].Text = SafeFormat(format, ++o.count);
}

// Only listed findings are searched, but a placeholder carries its check's name, so a check whose
// findings were all folded still counts.
bool TVerifyReport::Has(std::string_view check) const {
  for (const TFinding& f : findings_)
    if (f.Check == check) return true;
  return false;
}

std::string TVerifyReport::Line(const TFinding& f) {
  // "error" is padded to the width of "warning " so the check names line up.
  std::string line = f.Severity == TFindingSeverity::Error ? "error   " : "warning ";
  line += f.Check;
  line += "  ";
  if (!f.Where.empty()) line += f.Where + ": ";
  return line + f.Text;
}

std::string TVerifyReport::Summary() const {
  auto count = [](size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  std::string s = count(errors_, "error") + ", " + count(warnings_, "warning");
  if (suppressed_) s += " (" + std::to_string(suppressed_) + " repeated findings not listed)";
  return s;
}

std::string TVerifyReport::Json() const {
  std::string s = "{\"errors\":" + std::to_string(errors_) + ",\"warnings\":" + std::to_string(warnings_) +
                  ",\"suppressed\":" + std::to_string(suppressed_) + ",\"findings\":[";
  for (size_t i = 0; i < findings_.size(); ++i) {
    const TFinding& f = findings_[i];
    if (i) s += ",";
    s += "{\"severity\":" + JsonText(f.Severity == TFindingSeverity::Error ? "error" : "warning") +
         ",\"check\":" + JsonText(f.Check) + ",\"where\":" + JsonText(f.Where) + ",\"text\":" + JsonText(f.Text) +
         "}";
  }
  return s + "]}";
}

}  // namespace vidoria
