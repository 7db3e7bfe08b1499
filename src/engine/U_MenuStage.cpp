/*
 * Turns a project's menu settings into a menu job and drives a menu collection with it. SetUp
 * copies the job's title, rate, quality, fonts and background onto the collection; PreviewPage
 * then renders one page of it, and EncodeMenu builds all pages and encodes them into VIDEO_TS.VOB
 * in the job's folder.
 */
#include "engine/U_MenuStage.h"

#include "mux/U_VobuCollection.h"
#include "project/U_VTHelper.h"

namespace vidoria {

namespace {

TFont FontOf(const TFontDesc& d) {
  TFont f;
  f.Name = d.Name;
  f.Size = d.Size;
  f.Style = TFontStyles((d.Bold ? fsBold : 0) | (d.Italic ? fsItalic : 0) | (d.Underline ? fsUnderline : 0));
  f.Color = d.Color.ToRgb();
  return f;
}

}  // namespace

std::filesystem::path TMenuStage::ResolveBackground(const std::string& background) const {
  if (background.empty()) return {};
  std::filesystem::path p(background);
  // Only a bare file name is looked for in the background folder; an absolute path, or one with
  // any folder part, is used as given.
  if (p.is_relative() && !p.has_parent_path() && !backgroundFolder_.empty()) return backgroundFolder_ / p;
  return p;
}

TMenuJob MenuJobOf(const TMenuStorage& menu) {
  TMenuJob job;
  job.title = menu.title;
  job.background = menu.background;
  job.entries_per_page = menu.entries_per_pages();
  job.title_font = menu.Title_Font;
  job.items_font = menu.Items_Font;
  job.normal_color = menu.buttons_normal_color;
  job.selected_color = menu.buttons_selected_color;
  job.action_color = menu.buttons_action_color;
  return job;
}

void TMenuStage::SetUp(TDVD_Menu_collection& menu, const TMenuJob& job, const TLoggingObject& log) const {
  menu.LogCallback = log.LogCallback;
  menu.SetEntriesPerPage(job.entries_per_page);
  menu.MenuTitle = job.title;
  menu.VideoBitrate = job.video_rate;
  menu.Quality = job.quality;
  menu.TitleFont = FontOf(job.title_font);
  menu.ItemsFont = FontOf(job.items_font);
  menu.BackgroundFile = ResolveBackground(job.background);
}

TMenuPreview TMenuStage::PreviewPage(const TMenuJob& job, int page, const TLoggingObject& log) const {
  // The preview collection is always made with true, whatever the job's pal setting.
  TDVD_Menu_collection menu(true);
  SetUp(menu, job, log);
  return menu.RenderPreview(job.title_names, page);
}

TMenuResult TMenuStage::EncodeMenu(const TMenuJob& job, TJobControl& control, const TLoggingObject& log) {
  TMenuResult result;
  TDVD_Menu_collection menu(job.pal);
  SetUp(menu, job, log);
  // The collection asks this hook whether to stop; a false poll means the job was cancelled.
  menu.Cancelled = [&control] { return !control.Poll(); };
  // With no pages built, or a failed encode below, the result keeps ok false.
  if (menu.BuildPages(job.title_names) == 0) return result;
  result.vobus = menu.EncodeMenus(job.video_ts / "VIDEO_TS.VOB", false);
  if (!result.vobus) return result;
  // Each page's entry count is recorded in page order.
  for (int p = 0; p < menu.PageCount(); ++p) result.entries_per_page.push_back(menu.Page(p).EntryCount);
  result.ok = true;
  return result;
}

}  // namespace vidoria
