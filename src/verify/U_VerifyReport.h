#pragma once
// What the disc checker found: one finding per fault, each with its severity, the
// check that found it, where it is, and what is wrong.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vidoria {

enum class TFindingSeverity { Warning, Error };

struct TFinding {
  TFindingSeverity Severity = TFindingSeverity::Error;
  std::string Check;  // short stable name, e.g. "vobu-end-address"
  std::string Where;  // file and position, e.g. "VTS_01_1.VOB sector 120"
  std::string Text;
};

class TVerifyReport {
 public:
  // The same fault repeats in every VOBU of a damaged stream, and a damaged table can
  // name tens of thousands of things that are not there. After this many findings of
  // one check in one file, or of one check in all files, the rest are only counted, in
  // one line after the last one listed: "… and 12 more like this".
  static constexpr size_t kMaxRepeats = 20;
  static constexpr size_t kMaxPerCheck = 100;

  void Error(std::string_view check, std::string where, std::string text);
  void Warning(std::string_view check, std::string where, std::string text);

  const std::vector<TFinding>& Findings() const { return findings_; }
  size_t Errors() const { return errors_; }
  size_t Warnings() const { return warnings_; }
  size_t Suppressed() const { return suppressed_; }
  bool Has(std::string_view check) const;

  // "error   vobu-end-address  VTS_01_1.VOB sector 120: ..."
  static std::string Line(const TFinding& f);
  // "3 errors, 1 warning" (and how many repeats were left out).
  std::string Summary() const;
  // {"errors":N,"warnings":N,"suppressed":N,"findings":[{"severity":..,"check":..,"where":..,"text":..}]}
  std::string Json() const;

 private:
  void Add(TFindingSeverity s, std::string_view check, std::string where, std::string text);

  // The line that counts the findings left out of one kind, and how many it counts.
  struct TOmitted {
    size_t index = 0;
    size_t count = 0;
  };
  void Omit(const std::string& key, TFindingSeverity s, std::string_view check, std::string where,
            const char* format);

  std::vector<TFinding> findings_;
  std::map<std::string, size_t> repeats_, perCheck_;
  std::map<std::string, TOmitted> omitted_;
  size_t errors_ = 0, warnings_ = 0, suppressed_ = 0;
};

}  // namespace vidoria
