#pragma once
// Applies a language pack to the running program's windows. Each window is a form: its
// objectName starts the component path ("Frm_Options"), and a component's path is the
// form's name, a point and the component's objectName ("Frm_Options.Burn_On_Dvd"). A
// translated pack entry of that path sets the component's texts; any other text that is
// one of the catalogue's is shown through the text store. One small adapter per Qt
// widget class reads and writes the texts a pack can change.

#include "app/C_LangPack.h"

#include <QLocale>
#include <QString>

#include <memory>

class QObject;
class QWidget;

namespace vidoria {

// Installs the pack's text store and translates every open window; windows shown later
// are translated as they appear. Main thread. Null: the designed texts.
bool ApplyLanguagePack(std::shared_ptr<const TLanguagePack> pack);
// The locale of the language the program shows (the applied pack's, English without
// one): lists sort by it.
QLocale InterfaceLocale();
// Translates one window with the pack applied last (done on its first show anyway).
void TranslateForm(QWidget* form);
// "Frm_Options.Burn_On_Dvd"; empty for an object without a name or outside a named form.
QString ComponentPath(const QObject* object);

}  // namespace vidoria
