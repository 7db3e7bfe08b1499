#pragma once
// The preview panel: a picture of the selected file, with a slider to move through it.
// Pictures go through the preview library (QorVprev, loaded with dlopen), which holds the
// latest one and hands copies back at a steady rate; the panel draws what comes back.

#include "common/D_QorPushPreview.h"
#include "preview/U_FramePreview.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <mutex>

class QCheckBox;
class QLabel;
class QSlider;

namespace vidoria {

class TPreviewPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TPreviewPanel(QWidget* parent = nullptr);
  ~TPreviewPanel() override;

  bool LibraryLoaded() const { return control_ != nullptr; }
  // Shows the file from its start; false (and the logo with the reason) when it has no
  // picture to show.
  bool ShowFile(const std::filesystem::path& file);
  void ShowLogo(const QString& message = {});
  // Shows the picture at `ms` milliseconds of the file shown.
  void SeekTo(int ms);
  QSlider& Slider() { return *slider_; }
  // The last picture the library handed back.
  QImage Picture() const;

 signals:
  void PictureArrived();

 private:
  static void Sink(void* user, const uint8_t* bgra, int32_t width, int32_t height, int32_t stride, int64_t start,
                   int64_t stop);
  void Draw();

  void* library_ = nullptr;
  // Shared: the sink's thread and the window both use it; it is released only after
  // the pacing thread has stopped.
  std::shared_ptr<IQorPushPreviewControl> control_;
  mutable std::mutex mutex_;
  QImage picture_;
  TFramePreview frames_;
  int width_ = 0, height_ = 0;
  QLabel* view_ = nullptr;
  QSlider* slider_ = nullptr;
  QCheckBox* flip_ = nullptr;
};

}  // namespace vidoria
