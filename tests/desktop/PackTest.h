#pragma once
// Shows the program in one of the languages that ship: the pack made from
// data/lang/<code>.tsv, applied as the language page applies it. English again when the
// object goes.

#include "app/C_LangPack.h"
#include "desktop/C_LangApply.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vidoria::test {

class TShippedPack {
 public:
  // 0x0407 German, 0x040C French.
  explicit TShippedPack(uint16_t languageId) {
    for (const auto& entry : std::filesystem::directory_iterator(VIDORIA_LANG_PACK_DIR)) {
      auto pack = std::make_shared<TLanguagePack>();
      std::string error;
      if (ReadLanguagePackFile(entry.path(), *pack, &error) && pack->LanguageId == languageId) {
        applied_ = ApplyLanguagePack(pack);
        return;
      }
    }
  }
  ~TShippedPack() { ApplyLanguagePack(nullptr); }
  TShippedPack(const TShippedPack&) = delete;
  TShippedPack& operator=(const TShippedPack&) = delete;
  bool Applied() const { return applied_; }

 private:
  bool applied_ = false;
};

}  // namespace vidoria::test
