/*
 * Translates the open windows when a language pack is applied, and each later window when it is
 * first shown. A table of adapters, one per Qt widget class, says which texts a component has
 * (caption, hint, list lines) and how to read and write them; the first adapter whose test matches
 * is used. Before a new pack's text store is installed, every text slot is remembered as its
 * designed catalogue text, read back through the language still active. Then each component's
 * texts are rebuilt from the pack entry of its component path, or else looked up in the text
 * store. A generation counter, stored on each component, keeps one pack from translating a
 * component twice.
 */
#include "C_LangApply.h"

#include "QtTextBridge.h"
#include "app/C_TextStorage.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>

#include <functional>
#include <utility>
#include <vector>

namespace vidoria {
namespace {

// The pack applied last, searched by component path in ShowObject. When it is null, every text
// comes from the text store lookup.
std::shared_ptr<const TLanguagePack> gPack;
// Raised by each ApplyLanguagePack. A component whose vidoria_language property equals it already
// shows this pack's language. An absent property reads as 0, so TranslateTree skips every
// component until the first apply.
int gGeneration = 0;

// What a pack may change on one class of component. Absent accessors: no such property.
struct TAdapter {
  // A slot is handled only when both its reader and its writer are set, and the same holds for
  // hint/setHint and list/setLine. For example, QComboBox has no caption and QMenu has only a
  // caption.
  std::function<bool(QObject*)> matches;
  std::function<QString(QObject*)> caption;
  std::function<void(QObject*, const QString&)> setCaption;
  std::function<QString(QObject*)> hint;
  std::function<void(QObject*, const QString&)> setHint;
  // Reads every line; setLine then writes line i of the same numbering.
  std::function<QStringList(QObject*)> list;
  std::function<void(QObject*, int, const QString&)> setLine;
};

// The tooltip Qt gives an action without one of its own: the text without its mnemonic
// marks and a trailing ellipsis. An action showing it has no hint to translate.
QString DefaultToolTip(QString text) {
  // Doubled ampersands are literal, so they are parked as QChar(1) while single mnemonic marks are
  // removed, then restored. For example, "Save && &Quit..." becomes "Save & Quit".
  text.replace("&&", QChar(1)).remove('&').replace(QChar(1), "&");
  // Only one trailing ellipsis is removed: three points or the single ellipsis character.
  if (text.endsWith("...")) text.chop(3);
  else if (text.endsWith(QChar(0x2026))) text.chop(1);
  return text.trimmed();
}

// Tests with qobject_cast, so subclasses match too; a QCheckBox or QToolButton takes the
// QAbstractButton entry.
template <typename W>
bool Is(QObject* o) {
  return qobject_cast<W*>(o) != nullptr;
}
// Unchecked cast. It relies on the adapter's test having already checked the class.
template <typename W>
W* As(QObject* o) {
  return static_cast<W*>(o);
}

// Item texts in index order; the index is the one setLine later writes back to.
QStringList ComboItems(QObject* o) {
  QStringList out;
  for (int i = 0; i < As<QComboBox>(o)->count(); ++i) out << As<QComboBox>(o)->itemText(i);
  return out;
}
QStringList ListItems(QObject* o) {
  QStringList out;
  for (int i = 0; i < As<QListWidget>(o)->count(); ++i) out << As<QListWidget>(o)->item(i)->text();
  return out;
}
QStringList TabTexts(QObject* o) {
  QStringList out;
  for (int i = 0; i < As<QTabWidget>(o)->count(); ++i) out << As<QTabWidget>(o)->tabText(i);
  return out;
}

// Built once, on first use, and tested in this order by AdapterOf. The catch-all window entry
// comes last, so a QMenu or floating QDockWidget, which are windows too, takes its own entry
// first.
const std::vector<TAdapter>& Adapters() {
  static const std::vector<TAdapter> adapters = {
      {Is<QAction>, [](QObject* o) { return As<QAction>(o)->text(); },
       [](QObject* o, const QString& t) { As<QAction>(o)->setText(t); },
       [](QObject* o) {
         // An action whose tooltip is still the one Qt derives from its text reports an empty
         // hint. The lookup skips that, so the tooltip keeps following the translated text.
         return As<QAction>(o)->toolTip() == DefaultToolTip(As<QAction>(o)->text()) ? QString() : As<QAction>(o)->toolTip();
       },
       [](QObject* o, const QString& t) { As<QAction>(o)->setToolTip(t); }, nullptr, nullptr},
      {Is<QAbstractButton>, [](QObject* o) { return As<QAbstractButton>(o)->text(); },
       [](QObject* o, const QString& t) { As<QAbstractButton>(o)->setText(t); },
       [](QObject* o) { return As<QWidget>(o)->toolTip(); }, [](QObject* o, const QString& t) { As<QWidget>(o)->setToolTip(t); },
       nullptr, nullptr},
      {Is<QLabel>, [](QObject* o) { return As<QLabel>(o)->text(); }, [](QObject* o, const QString& t) { As<QLabel>(o)->setText(t); },
       [](QObject* o) { return As<QWidget>(o)->toolTip(); }, [](QObject* o, const QString& t) { As<QWidget>(o)->setToolTip(t); },
       nullptr, nullptr},
      {Is<QGroupBox>, [](QObject* o) { return As<QGroupBox>(o)->title(); },
       [](QObject* o, const QString& t) { As<QGroupBox>(o)->setTitle(t); },
       [](QObject* o) { return As<QWidget>(o)->toolTip(); }, [](QObject* o, const QString& t) { As<QWidget>(o)->setToolTip(t); },
       nullptr, nullptr},
      {Is<QMenu>, [](QObject* o) { return As<QMenu>(o)->title(); }, [](QObject* o, const QString& t) { As<QMenu>(o)->setTitle(t); },
       nullptr, nullptr, nullptr, nullptr},
      {Is<QDockWidget>, [](QObject* o) { return As<QWidget>(o)->windowTitle(); },
       [](QObject* o, const QString& t) { As<QWidget>(o)->setWindowTitle(t); }, nullptr, nullptr, nullptr, nullptr},
      {Is<QLineEdit>, [](QObject* o) { return As<QLineEdit>(o)->placeholderText(); },
       [](QObject* o, const QString& t) { As<QLineEdit>(o)->setPlaceholderText(t); },
       [](QObject* o) { return As<QWidget>(o)->toolTip(); }, [](QObject* o, const QString& t) { As<QWidget>(o)->setToolTip(t); },
       nullptr, nullptr},
      {Is<QComboBox>, nullptr, nullptr, [](QObject* o) { return As<QWidget>(o)->toolTip(); },
       [](QObject* o, const QString& t) { As<QWidget>(o)->setToolTip(t); }, ComboItems,
       [](QObject* o, int i, const QString& t) { As<QComboBox>(o)->setItemText(i, t); }},
      {Is<QListWidget>, nullptr, nullptr, [](QObject* o) { return As<QWidget>(o)->toolTip(); },
       [](QObject* o, const QString& t) { As<QWidget>(o)->setToolTip(t); }, ListItems,
       [](QObject* o, int i, const QString& t) { As<QListWidget>(o)->item(i)->setText(t); }},
      {Is<QTabWidget>, nullptr, nullptr, nullptr, nullptr, TabTexts,
       [](QObject* o, int i, const QString& t) { As<QTabWidget>(o)->setTabText(i, t); }},
      // Any other window: its title.
      {[](QObject* o) { return o->isWidgetType() && As<QWidget>(o)->isWindow(); },
       [](QObject* o) { return As<QWidget>(o)->windowTitle(); },
       [](QObject* o, const QString& t) { As<QWidget>(o)->setWindowTitle(t); }, nullptr, nullptr, nullptr, nullptr},
  };
  return adapters;
}

// Walks up to the first window that is not a menu, because a popup menu is a window of its own but
// its actions belong to the form holding it. The object itself counts when it is such a window.
// Returns null when no ancestor is.
QWidget* FormOf(const QObject* o) {
  for (const QObject* p = o; p; p = p->parent())
    if (p->isWidgetType() && static_cast<const QWidget*>(p)->isWindow() && !qobject_cast<const QMenu*>(p))
      return const_cast<QWidget*>(static_cast<const QWidget*>(p));
  return nullptr;
}

// Each text slot keeps, as properties of its component, the designed (catalogue) text and
// the text last shown. When the shown text is no longer what was last shown, the program
// set it meanwhile (in the language then active), so its designed text is read again.
void Remember(QObject* o, const char* slot, const QStringList& shown) {
  // The keys carry the slot name, so each slot of one component keeps its own designed and shown
  // texts.
  const QByteArray designedKey = QByteArray("vidoria_designed_") + slot, shownKey = QByteArray("vidoria_shown_") + slot;
  // Unchanged since last shown and already remembered, so the stored designed text is kept as it
  // is.
  if (o->property(shownKey).toStringList() == shown && o->property(designedKey).isValid()) return;
  QStringList designed;
  // Each line goes through the text store active now. This is why ApplyLanguagePack remembers
  // before installing the new store.
  for (const QString& s : shown) designed << QString::fromStdString(TTextStorage::Designed(s.toStdString()));
  o->setProperty(designedKey, designed);
  o->setProperty(shownKey, shown);
}

// Starts from the remembered designed lines and stores the result as the shown text. The next
// Remember then sees the slot as unchanged unless the program has set the text in the meantime.
QStringList Show(QObject* o, const char* slot, const TPackText* packText) {
  QStringList lines = o->property(QByteArray("vidoria_designed_") + slot).toStringList();
  if (packText && packText->Translated()) {
    // Only the lines both have: a shorter pack list changes the first lines.
    const QStringList packLines = QString::fromStdString(packText->Text).split(QRegularExpression("\r?\n"));
    for (int i = 0; i < std::min(lines.size(), packLines.size()); ++i) lines[i] = packLines[i];
  } else {
    for (QString& line : lines)
      if (!line.isEmpty()) line = QString::fromStdString(TTextStorage::Lookup(line.toStdString()));
  }
  o->setProperty(QByteArray("vidoria_shown_") + slot, lines);
  return lines;
}

// Returns null for a class the table does not know. Only its spoken name and description are then
// translated.
const TAdapter* AdapterOf(QObject* o) {
  for (const TAdapter& a : Adapters())
    if (a.matches(o)) return &a;
  return nullptr;
}

// Remembers just the slots that have both accessors, the same slots ShowObject writes.
void RememberObject(QObject* o, const TAdapter& a) {
  if (a.caption && a.setCaption) Remember(o, "caption", {a.caption(o)});
  if (a.hint && a.setHint) Remember(o, "hint", {a.hint(o)});
  if (a.list && a.setLine) Remember(o, "list", a.list(o));
}

// A component without a path (unnamed, or in an unnamed form) gets no pack entry, only text store
// lookups. A slot is written only when its text differs from what the component shows now.
void ShowObject(QObject* o, const TAdapter& a) {
  const QString path = ComponentPath(o);
  const TPackEntry* entry = gPack && !path.isEmpty() ? gPack->Find(path.toStdString()) : nullptr;
  if (a.caption && a.setCaption) {
    const QString t = Show(o, "caption", entry ? &entry->Caption : nullptr).value(0);
    if (t != a.caption(o)) a.setCaption(o, t);
  }
  if (a.hint && a.setHint) {
    const QString t = Show(o, "hint", entry ? &entry->Hint : nullptr).value(0);
    if (t != a.hint(o)) a.setHint(o, t);
  }
  if (a.list && a.setLine) {
    // Only the lines that both the current list and the computed lines have are compared and
    // written.
    const QStringList now = a.list(o), lines = Show(o, "list", entry ? &entry->List : nullptr);
    for (int i = 0; i < std::min(now.size(), lines.size()); ++i)
      if (now[i] != lines[i]) a.setLine(o, i, lines[i]);
  }
}

// The form first, then every descendant QObject (actions, layouts and nested widgets included),
// since findChildren searches recursively.
QList<QObject*> Components(QWidget* form) {
  QList<QObject*> objects = form->findChildren<QObject*>();
  objects.prepend(form);
  return objects;
}

// What a screen reader says about any widget, whatever its class: its name and its
// description follow the language as its captions do. Packs carry no entry for them.
void RememberSpoken(QObject* o) {
  // Any widget, whatever its adapter. Empty names and descriptions are skipped, so a widget
  // without one stays without one.
  if (!o->isWidgetType()) return;
  const auto* w = static_cast<QWidget*>(o);
  if (!w->accessibleName().isEmpty()) Remember(o, "spokenname", {w->accessibleName()});
  if (!w->accessibleDescription().isEmpty()) Remember(o, "spokendescription", {w->accessibleDescription()});
}

// Always through the text store, because Show gets no pack text for these slots.
void ShowSpoken(QObject* o) {
  if (!o->isWidgetType()) return;
  auto* w = static_cast<QWidget*>(o);
  if (!w->accessibleName().isEmpty())
    if (const QString t = Show(o, "spokenname", nullptr).value(0); t != w->accessibleName()) w->setAccessibleName(t);
  if (!w->accessibleDescription().isEmpty())
    if (const QString t = Show(o, "spokendescription", nullptr).value(0); t != w->accessibleDescription())
      w->setAccessibleDescription(t);
}

// Records the designed texts of every component of a form without changing what it shows.
void RememberTree(QWidget* form) {
  for (QObject* o : Components(form)) {
    if (const TAdapter* a = AdapterOf(o)) RememberObject(o, *a);
    RememberSpoken(o);
  }
}

// The generation property is set before the work on each component, so a show event during the
// work, or a second call for the same pack, skips it. Remembering again just before showing picks
// up texts the program set since the last pack.
void TranslateTree(QWidget* form) {
  for (QObject* o : Components(form)) {
    if (o->property("vidoria_language").toInt() == gGeneration) continue;
    o->setProperty("vidoria_language", gGeneration);
    if (const TAdapter* a = AdapterOf(o)) {
      RememberObject(o, *a);
      ShowObject(o, *a);
    }
    RememberSpoken(o);
    ShowSpoken(o);
  }
}

// Translates windows as they are first shown: dialogs are built when opened.
class TShowWatcher : public QObject {
 public:
  using QObject::QObject;
  // Installed on the application, so it sees every event. Only Show events of windows start a
  // translation. Returning false lets each event reach its target as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
      TranslateTree(static_cast<QWidget*>(watched));
    return false;
  }
};

}  // namespace

// A button "Burn_On_Dvd" in the window "Frm_Options" gives "Frm_Options.Burn_On_Dvd", and the
// window itself gives "Frm_Options". Nested widgets are skipped in the path, so two components of
// one form with the same objectName share an entry.
QString ComponentPath(const QObject* object) {
  if (!object || object->objectName().isEmpty()) return {};
  const QWidget* form = FormOf(object);
  if (!form || form->objectName().isEmpty()) return {};
  if (form == object) return form->objectName();
  return form->objectName() + "." + object->objectName();
}

// Order matters: remember the designed texts with the old store, then install the new store and
// pack, raise the generation and translate. Reversing the first two would read the designed texts
// back through the new language. The watcher is created on the first call only, as a child of
// qApp. Always returns true.
bool ApplyLanguagePack(std::shared_ptr<const TLanguagePack> pack) {
  static TShowWatcher* watcher = [] {
    auto* w = new TShowWatcher(qApp);
    qApp->installEventFilter(w);
    return w;
  }();
  (void)watcher;
  InstallQtTextBridge();
  // The designed texts are read back through the language still active.
  for (QWidget* w : QApplication::topLevelWidgets()) RememberTree(w);
  // The raw pointer is taken before pack is moved into gPack, which then holds the pack.
  InstallTextStore(pack.get());
  gPack = std::move(pack);
  ++gGeneration;
  for (QWidget* w : QApplication::topLevelWidgets()) TranslateTree(w);
  return true;
}

void TranslateForm(QWidget* form) { TranslateTree(form); }

// English without a pack and for any identifier the table lacks. For example, 0x0407 masks to 0x07
// and gives German, and 0x0C0A masks to 0x0A and gives Spanish.
QLocale InterfaceLocale() {
  if (!gPack) return QLocale(QLocale::English);
  // A pack names its language by a Windows language identifier; its low ten bits are the
  // primary language.
  static const std::pair<int, QLocale::Language> kPrimary[] = {
      {0x04, QLocale::Chinese},   {0x05, QLocale::Czech},     {0x06, QLocale::Danish},   {0x07, QLocale::German},
      {0x08, QLocale::Greek},     {0x09, QLocale::English},   {0x0A, QLocale::Spanish},  {0x0B, QLocale::Finnish},
      {0x0C, QLocale::French},    {0x0E, QLocale::Hungarian}, {0x10, QLocale::Italian},  {0x11, QLocale::Japanese},
      {0x12, QLocale::Korean},    {0x13, QLocale::Dutch},     {0x14, QLocale::NorwegianBokmal},
      {0x15, QLocale::Polish},    {0x16, QLocale::Portuguese}, {0x19, QLocale::Russian}, {0x1D, QLocale::Swedish},
      {0x1F, QLocale::Turkish}};
  for (const auto& [id, language] : kPrimary)
    if ((gPack->LanguageId & 0x3FF) == id) return QLocale(language);
  return QLocale(QLocale::English);
}

}  // namespace vidoria
