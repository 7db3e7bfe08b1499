#pragma once
// The preview panel: the logo, a page of the disc's menu, a picture of the selected file
// with a slider to move through it, or the pictures being converted. Pictures go through
// the preview library (QorVprev, loaded with dlopen), which holds the latest one and hands
// copies back at a steady rate; the panel draws what comes back.

#include "common/D_QorPushPreview.h"
#include "menus/U_MenuPreview.h"
#include "preview/U_FramePreview.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace vidoria {

enum class TPreviewMode { Logo, MenuPage, InputFile, Conversion };

class TPreviewPanel : public QWidget {
  Q_OBJECT
 public:
  // Draws one page of the menu (clamped to the pages there are).
  using TMenuPageSource = std::function<TMenuPreview(int page)>;

  explicit TPreviewPanel(QWidget* parent = nullptr);
  ~TPreviewPanel() override;

  bool LibraryLoaded() const { return control_ != nullptr; }
  TPreviewMode Mode() const { return mode_; }
  // Shows the file from its middle (its start says little: often black, a logo or a
  // fade); false (and the logo with the reason) when it has no picture to show.
  bool ShowFile(const std::filesystem::path& file);
  // The moment of the file shown, in milliseconds; -1 outside the file mode.
  int PositionMs() const;
  // What the disc shows over the file's pictures at a moment (its subtitles): a picture
  // of the disc's frame, transparent where nothing is drawn, scaled over the shown
  // picture; a null image when nothing shows then. Unset: nothing is drawn over.
  using TOverlaySource = std::function<QImage(int ms)>;
  void SetOverlay(TOverlaySource source);
  // The picture as shown, the overlay drawn on it.
  QImage ShownPicture() const;
  void ShowLogo(const QString& message = {});
  // Shows the picture at `ms` milliseconds of the file shown.
  void SeekTo(int ms);
  // Menu page mode: shows page `page` of what `source` draws; the slider turns pages.
  void ShowMenu(TMenuPageSource source, int page = 0);
  void ShowMenuPage(int page);
  // Conversion mode: from now on the pictures given to PushConverted are shown, at
  // `fps` pictures a second, drawn at the display aspect aspectX:aspectY.
  void ShowConversion(int width, int height, int aspectX, int aspectY, int fps);
  // A picture being converted; any thread (the conversion's worker calls it). Ignored
  // outside the conversion mode; the library refuses one of another size.
  void PushConverted(const TQorPlanarPicture& picture);
  QSlider& Slider() { return *slider_; }
  QString Details() const;
  // The last picture the library handed back.
  QImage Picture() const;

 signals:
  // A new picture came from the preview library; raised on the window's thread.
  void PictureArrived();
  // The user asked for a chapter at the moment shown.
  void AddChapterHere(int ms);

 private:
  static void Sink(void* user, const uint8_t* bgra, int32_t width, int32_t height, int32_t stride, int64_t start,
                   int64_t stop);
  void Draw();
  void SliderMoved(int value);
  bool SetFrameSize(int width, int height);
  std::shared_ptr<IQorPushPreviewControl> Control() const;

  void* library_ = nullptr;
  // Shared: the window, the sink's thread and the conversion's worker all use it. A
  // pusher holds its own reference for the length of a push, so the object is never
  // used after it is freed; it is released only after the pacing thread has stopped.
  mutable std::mutex controlMutex_;
  std::shared_ptr<IQorPushPreviewControl> control_;
  mutable std::mutex mutex_;
  QImage picture_;
  TFramePreview frames_;
  TMenuPageSource menu_;
  TPreviewMode mode_ = TPreviewMode::Logo;
  std::atomic<bool> converting_{false};
  int width_ = 0, height_ = 0;
  double displayAspect_ = 0;  // width / height on screen; 0: square pixels
  QLabel* view_ = nullptr;
  QLabel* details_ = nullptr;
  QSlider* slider_ = nullptr;
  QCheckBox* flip_ = nullptr;
  QPushButton* addChapter_ = nullptr;
  TOverlaySource overlay_;
  QImage overlayImage_;  // the overlay of the moment shown
  int overlayMs_ = -1;
};

}  // namespace vidoria
