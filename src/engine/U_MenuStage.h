#pragma once
// The build job's menu stage: renders the menu pages and encodes them into
// VIDEO_TS.VOB.

#include "engine/U_av_convert_50.h"
#include "menus/U_Menu_50.h"

#include <filesystem>

namespace vidoria {

class TMenuStorage;

// The menu job a project's menu settings describe; the titles and the folder are the
// build's to fill in.
TMenuJob MenuJobOf(const TMenuStorage& menu);

class TMenuStage : public IMenuStage {
 public:
  // A background given without a folder is looked for in `backgroundFolder` (where
  // the shipped pictures live).
  explicit TMenuStage(std::filesystem::path backgroundFolder = {}) : backgroundFolder_(std::move(backgroundFolder)) {}

  TMenuResult EncodeMenu(const TMenuJob& job, TJobControl& control, const TLoggingObject& log) override;

  // Page `page` of the menu `job` describes, drawn as the disc shows it (clamped to the
  // pages there are; with no titles, a page with just the menu's title).
  TMenuPreview PreviewPage(const TMenuJob& job, int page, const TLoggingObject& log) const;

  // The picture file a background setting names.
  std::filesystem::path ResolveBackground(const std::string& background) const;

 private:
  void SetUp(TDVD_Menu_collection& menu, const TMenuJob& job, const TLoggingObject& log) const;

  std::filesystem::path backgroundFolder_;
};

}  // namespace vidoria
