#include "PreviewPanel.h"

#include "app/C_TextStorage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPainter>
#include <QPushButton>
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <QTime>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <dlfcn.h>

namespace vidoria {
namespace {

// A text of the panel in the program's language.
QString Tq(const char* text) { return QString::fromStdString(TTextStorage::Lookup(text)); }

// Where VIDORIA_QORVPREV says (tests), beside the program (its build folder), in the
// installed program's private library folder, or on the library path.
void* LoadLibrary() {
  std::vector<std::string> names;
  if (const char* env = std::getenv("VIDORIA_QORVPREV"); env && *env) names.emplace_back(env);
  const QDir program(QCoreApplication::applicationDirPath());
  names.push_back(program.filePath("libQorVprev.so").toStdString());
#ifdef VIDORIA_PRIVATE_LIBDIR
  names.push_back(program.filePath("../" VIDORIA_PRIVATE_LIBDIR "/libQorVprev.so").toStdString());
#endif
  names.push_back(program.filePath("../lib/vidoria/libQorVprev.so").toStdString());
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
  details_ = new QLabel(this);
  flip_ = new QCheckBox(Tq("Flip vertically"), this);
  addChapter_ = new QPushButton(Tq("Add chapter here"), this);
  addChapter_->setObjectName("AddChapterHere");
  addChapter_->setToolTip(Tq("Add a chapter at the moment shown (Ctrl+M)"));
  addChapter_->hide();
  view_->setAccessibleName(Tq("Preview picture"));
  slider_->setAccessibleName(Tq("Preview position"));
  details_->setAccessibleName(Tq("Preview details"));
  flip_->setAccessibleName(Tq("Flip vertically"));
  addChapter_->setAccessibleName(Tq("Add chapter here"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addWidget(slider_);
  layout->addWidget(details_);
  auto* row = new QHBoxLayout;
  row->addWidget(flip_);
  row->addStretch(1);
  row->addWidget(addChapter_);
  layout->addLayout(row);
  connect(addChapter_, &QPushButton::clicked, this, [this] {
    if (mode_ == TPreviewMode::InputFile) emit AddChapterHere(slider_->value());
  });
  connect(slider_, &QSlider::valueChanged, this, &TPreviewPanel::SliderMoved);
  connect(flip_, &QCheckBox::toggled, this, &TPreviewPanel::Draw);
  connect(this, &TPreviewPanel::PictureArrived, this, &TPreviewPanel::Draw);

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
  ShowLogo(control_ ? QString() : Tq("The preview library (libQorVprev.so) was not found."));
}

TPreviewPanel::~TPreviewPanel() {
  converting_ = false;
  std::shared_ptr<IQorPushPreviewControl> control;
  {
    std::lock_guard<std::mutex> lock(controlMutex_);
    control = std::move(control_);
  }
  // The pacing thread calls into this object: it ends before anything else goes. A push
  // still running on the worker keeps the library's object alive until it returns.
  if (control) control->Stop();
  control.reset();
  if (library_) dlclose(library_);
}

std::shared_ptr<IQorPushPreviewControl> TPreviewPanel::Control() const {
  std::lock_guard<std::mutex> lock(controlMutex_);
  return control_;
}

void TPreviewPanel::Sink(void* user, const uint8_t* bgra, int32_t width, int32_t height, int32_t stride, int64_t,
                         int64_t) {
  auto* self = static_cast<TPreviewPanel*>(user);
  QImage copy(bgra, width, height, stride, QImage::Format_ARGB32);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->picture_ = copy.copy();
  }
  // The signal is raised on the window's thread: whatever listens (the drawing, a test's
  // spy) then never runs on the pacing thread while it is being torn down. The posted call
  // is dropped with the panel if the panel goes first.
  QMetaObject::invokeMethod(self, [self] { emit self->PictureArrived(); }, Qt::QueuedConnection);
}

QImage TPreviewPanel::Picture() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return picture_;
}

QString TPreviewPanel::Details() const { return details_->text(); }

bool TPreviewPanel::SetFrameSize(int width, int height) {
  if (width == width_ && height == height_) return true;
  auto control = Control();
  if (!control || control->SetFrameSize(width, height) != kQorOk) return false;
  width_ = width;
  height_ = height;
  return true;
}

void TPreviewPanel::SliderMoved(int value) {
  if (mode_ == TPreviewMode::MenuPage) ShowMenuPage(value);
  else if (mode_ == TPreviewMode::InputFile) SeekTo(value);
}

void TPreviewPanel::ShowLogo(const QString& message) {
  converting_ = false;
  mode_ = TPreviewMode::Logo;
  addChapter_->hide();
  slider_->setEnabled(false);
  slider_->hide();
  details_->clear();
  view_->setPixmap({});
  view_->setText(message.isEmpty() ? QStringLiteral("Vidoria") : QStringLiteral("Vidoria\n\n") + message);
}

bool TPreviewPanel::ShowFile(const std::filesystem::path& file) {
  converting_ = false;
  std::string error;
  if (!frames_.Open(file, error)) {
    ShowLogo(QString::fromStdString(error));
    return false;
  }
  mode_ = TPreviewMode::InputFile;
  const int64_t ms = frames_.Duration() / 1000;
  const int middle = static_cast<int>(std::clamp<int64_t>(ms / 2, 0, INT32_MAX));
  slider_->blockSignals(true);
  slider_->setRange(0, static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX)));
  slider_->setValue(middle);
  slider_->blockSignals(false);
  // A clip of a second or less has nothing to move through.
  slider_->setEnabled(ms > 1000);
  slider_->show();
  addChapter_->show();
  overlayMs_ = -1;
  SeekTo(middle);
  return true;
}

void TPreviewPanel::SeekTo(int ms) {
  std::string error;
  const TPreviewPicture* f = frames_.PictureAt(int64_t{ms} * 1000, error);
  if (!f) {
    details_->setText(QString::fromStdString(error));
    return;
  }
  if (!SetFrameSize(f->planes.width, f->planes.height)) return;
  displayAspect_ = f->display_aspect;
  auto control = Control();
  if (control->PushYuvFrame(&f->planes) == kQorOk) control->FillOnce();  // shown at once, not a period later
  details_->setText(Tq("Preview time: %1").arg(QTime(0, 0).addMSecs(ms).toString("hh:mm:ss.zzz")));
}

int TPreviewPanel::PositionMs() const { return mode_ == TPreviewMode::InputFile ? slider_->value() : -1; }

void TPreviewPanel::SetOverlay(TOverlaySource source) {
  overlay_ = std::move(source);
  overlayMs_ = -1;
  overlayImage_ = {};
  Draw();
}

void TPreviewPanel::ShowMenu(TMenuPageSource source, int page) {
  converting_ = false;
  addChapter_->hide();
  mode_ = TPreviewMode::MenuPage;
  menu_ = std::move(source);
  slider_->show();
  ShowMenuPage(page);
}

void TPreviewPanel::ShowMenuPage(int page) {
  if (mode_ != TPreviewMode::MenuPage || !menu_) return;
  const TMenuPreview shown = menu_(page);
  if (shown.Picture.Empty()) {
    ShowLogo(Tq("The menu could not be drawn."));
    return;
  }
  // One position per page: a slider that reaches past the last page would show nothing.
  slider_->blockSignals(true);
  slider_->setRange(0, std::max(shown.PageCount - 1, 0));
  slider_->setValue(shown.Page);
  slider_->blockSignals(false);
  slider_->setEnabled(shown.PageCount > 1);
  details_->setText(Tq("Menu page #%1").arg(shown.Page + 1));
  displayAspect_ = 0;
  if (!SetFrameSize(shown.Picture.Width(), shown.Picture.Height())) return;
  auto control = Control();
  if (control->PushFrame(reinterpret_cast<const uint8_t*>(shown.Picture.Bits())) == kQorOk) control->FillOnce();
}

void TPreviewPanel::ShowConversion(int width, int height, int aspectX, int aspectY, int fps) {
  mode_ = TPreviewMode::Conversion;
  addChapter_->hide();
  displayAspect_ = aspectX > 0 && aspectY > 0 ? double(aspectX) / aspectY : 0;
  slider_->setEnabled(false);
  slider_->hide();
  details_->clear();
  if (auto control = Control()) control->SetFrameRate(fps);
  converting_ = SetFrameSize(width, height);
}

void TPreviewPanel::PushConverted(const TQorPlanarPicture& picture) {
  if (!converting_) return;
  // The library copies the picture under its own lock; its pacing thread shows it.
  if (auto control = Control()) control->PushYuvFrame(&picture);
}

QImage TPreviewPanel::ShownPicture() const {
  QImage image = Picture();
  if (image.isNull() || width_ == 0 || mode_ == TPreviewMode::Logo) return {};
  if (flip_->isChecked()) image = image.mirrored(false, true);
  // DVD and many camera pictures have pixels that are not square.
  if (displayAspect_ > 0) image = image.scaled(qRound(image.height() * displayAspect_), image.height());
  if (mode_ == TPreviewMode::InputFile && !overlayImage_.isNull()) {
    // The disc scales the picture to its frame and draws the sub-picture on that frame:
    // the overlay covers the whole picture.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
      image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(image.rect(), overlayImage_);
  }
  return image;
}

void TPreviewPanel::Draw() {
  if (mode_ == TPreviewMode::InputFile && overlay_ && overlayMs_ != slider_->value()) {
    overlayMs_ = slider_->value();
    overlayImage_ = overlay_(overlayMs_);
  }
  const QImage image = ShownPicture();
  if (image.isNull()) return;
  view_->setText({});
  view_->setPixmap(QPixmap::fromImage(image.scaled(view_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace vidoria
