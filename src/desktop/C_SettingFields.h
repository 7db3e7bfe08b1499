#pragma once
// The options dialog's controls, one per setting, each bound to its property of
// TAuteurSettings. The fields are made from the settings table itself, so a property
// added there appears in the dialog without touching it; the kind of control follows
// the property's type, with a few properties that need their own (choices, times,
// sizes, languages, paths).

#include "U_DialogValues.h"
#include "burn/U_EngineBase.h"
#include "project/U_AuteurSettings.h"

#include <functional>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vidoria {

class TSettingField {
 public:
  explicit TSettingField(std::string name) : name_(std::move(name)) {}
  virtual ~TSettingField() = default;
  TSettingField(const TSettingField&) = delete;
  TSettingField& operator=(const TSettingField&) = delete;

  // The property's name; also the object name of the control, so it can be found.
  const std::string& Name() const { return name_; }
  // Checkboxes carry their own label.
  virtual bool LabelInside() const { return false; }
  virtual QWidget* Widget() const = 0;
  // What goes into the page: the control, or the control with its helpers.
  virtual QWidget* Row() const = 0;
  // Shows the value the settings hold.
  virtual void Load(const TAuteurSettings& settings) = 0;
  // Writes the control's value back; a value the control shows only approximately
  // and that was not edited goes back exactly as it came.
  virtual void Store(TAuteurSettings& settings) const = 0;

 private:
  std::string name_;
};

// One field per property the dialog shows, in the table's order. The controls are
// children of `parent`. The encoder's quality floor and its preset share one control
// (Enc_video_qmin): two choices that said the same thing in different words.
std::vector<std::unique_ptr<TSettingField>> MakeSettingFields(QWidget* parent);

// The writers the "Writer" choice offers (the burning engine's, in the program); none
// by default. Each writer is offered once.
void SetWriterSource(std::function<std::vector<TWriterEntry>()> source);

// The drive speeds offered for burning; the first stands for an empty setting.
std::vector<std::string> BurnSpeedChoices();

}  // namespace vidoria
