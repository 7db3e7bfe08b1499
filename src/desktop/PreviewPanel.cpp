#include "desktop/PreviewPanel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <dlfcn.h>

namespace vidoria {
namespace {

// Beside the program, or where VIDORIA_QORVPREV says (tests), or on the library path.
void* LoadLibrary() {
  std::vector<std::string> names;
  if (const char* env = std::getenv("VIDORIA_QORVPREV"); env && *env) names.emplace_back(env);
  names.push_back(QDir(QCoreApplication::applicationDirPath()).filePath("libQorVprev.so").toStdString());
  names.emplace_back("libQorVprev.so");
  for (const auto& n : names)
    if (void* h = dlopen(n.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  return nullptr;
}

}  // namespace

TPreviewPanel::TPreviewPanel(QWidget* parent) : QWidget(parent) {
  view_ = new QLabel(this);
  view_->setAlignment(Qt::AlignCenter);
  view_->setMinimumSize(80, 60);
  view_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  slider_ = new QSlider(Qt::Horizontal, this);
  flip_ = new QCheckBox(tr("Flip vertically"), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addWidget(slider_);
  layout->addWidget(flip_);
  connect(slider_, &QSlider::valueChanged, this, &TPreviewPanel::SeekTo);
  connect(flip_, &QCheckBox::toggled, this, &TPreviewPanel::Draw);
  connect(this, &TPreviewPanel::PictureArrived, this, &TPreviewPanel::Draw, Qt::QueuedConnection);

  library_ = LoadLibrary();
  auto abi = library_ ? reinterpret_cast<int32_t (*)()>(dlsym(library_, "QorVprev_AbiVersion")) : nullptr;
  auto create = library_ ? reinterpret_cast<IQorPushPreviewControl* (*)()>(dlsym(library_, "QorVprev_Create")) : nullptr;
  if (abi && create && abi() == kQorVprevAbiVersion) {
    if (IQorPushPreviewControl* c = create()) {
      control_ = std::shared_ptr<IQorPushPreviewControl>(c, [](IQorPushPreviewControl* p) { p->Release(); });
      control_->SetSink(&TPreviewPanel::Sink, this);
      control_->SetFrameRate(25);
      control_->Run();
    }
  }
  ShowLogo(control_ ? QString() : tr("The preview library (libQorVprev.so) was not found."));
}

TPreviewPanel::~TPreviewPanel() {
  // The pacing thread calls into this object: it ends before anything else goes.
  if (control_) control_->Stop();
  control_.reset();
  if (library_) dlclose(library_);
}

void TPreviewPanel::Sink(void* user, const uint8_t* bgra, int32_t width, int32_t height, int32_t stride, int64_t,
                         int64_t) {
  auto* self = static_cast<TPreviewPanel*>(user);
  QImage copy(bgra, width, height, stride, QImage::Format_ARGB32);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->picture_ = copy.copy();
  }
  emit self->PictureArrived();
}

QImage TPreviewPanel::Picture() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return picture_;
}

void TPreviewPanel::ShowLogo(const QString& message) {
  slider_->setEnabled(false);
  view_->setPixmap({});
  view_->setText(message.isEmpty() ? QStringLiteral("Vidoria") : QStringLiteral("Vidoria\n\n") + message);
}

bool TPreviewPanel::ShowFile(const std::filesystem::path& file) {
  std::string error;
  if (!frames_.Open(file, error)) {
    ShowLogo(QString::fromStdString(error));
    return false;
  }
  const int64_t ms = frames_.Duration() / 1000;
  slider_->blockSignals(true);
  slider_->setRange(0, static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX)));
  slider_->setValue(0);
  slider_->blockSignals(false);
  // A clip of a second or less has nothing to move through.
  slider_->setEnabled(ms > 1000);
  SeekTo(0);
  return true;
}

void TPreviewPanel::SeekTo(int ms) {
  std::string error;
  const AVFrame* f = frames_.PictureAt(int64_t{ms} * 1000, error);
  if (!f || !control_) return;
  if (f->width != width_ || f->height != height_) {
    if (control_->SetFrameSize(f->width, f->height) != kQorOk) return;
    width_ = f->width;
    height_ = f->height;
  }
  const TQorPlanarPicture p{{f->data[0], f->data[1], f->data[2], nullptr},
                            {f->linesize[0], f->linesize[1], f->linesize[2], 0},
                            f->width,
                            f->height};
  if (control_->PushYuvFrame(&p) == kQorOk) control_->FillOnce();  // shown at once, not a period later
}

void TPreviewPanel::Draw() {
  QImage image = Picture();
  if (image.isNull() || width_ == 0) return;
  if (flip_->isChecked()) image = image.mirrored(false, true);
  view_->setText({});
  view_->setPixmap(QPixmap::fromImage(image.scaled(view_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace vidoria
