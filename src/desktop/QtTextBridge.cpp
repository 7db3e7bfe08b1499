/*
 * Answers Qt's requests for the translation of a fixed list of its own button and dock texts from
 * the program's text catalogue, and installs that answerer in the application once. Qt calls
 * translate with a context and a source text; only pairs that appear in the list are looked up, so
 * any other Qt text stays as Qt has it.
 */
#include "QtTextBridge.h"

#include "app/C_TextStorage.h"

#include <QCoreApplication>

#include <cstring>

namespace vidoria {
namespace {

struct TQtText {
  const char* context;
  const char* text;
};

// The texts of Qt that the program's windows show, with the class that asks for each.
// Listed here so that the catalogue holds them.
constexpr TQtText kQtTexts[] = {
    {"QPlatformTheme", "OK"},
    {"QPlatformTheme", "Save"},
    {"QPlatformTheme", "Save All"},
    {"QPlatformTheme", "Open"},
    {"QPlatformTheme", "&Yes"},
    {"QPlatformTheme", "Yes to &All"},
    {"QPlatformTheme", "&No"},
    {"QPlatformTheme", "N&o to All"},
    {"QPlatformTheme", "Abort"},
    {"QPlatformTheme", "Retry"},
    {"QPlatformTheme", "Ignore"},
    {"QPlatformTheme", "Close"},
    {"QPlatformTheme", "Cancel"},
    {"QPlatformTheme", "Discard"},
    {"QPlatformTheme", "Help"},
    {"QPlatformTheme", "Apply"},
    {"QPlatformTheme", "Reset"},
    {"QPlatformTheme", "Restore Defaults"},
    {"QDockWidget", "Float"},
    {"QDockWidget", "Undocks and re-attaches the dock widget"},
    {"QDockWidget", "Close"},
    {"QDockWidget", "Closes the dock widget"},
};

}  // namespace

QString TQtTextBridge::translate(const char* context, const char* sourceText, const char*, int) const {
  if (!context || !sourceText) return {};
  for (const TQtText& t : kQtTexts)
    if (std::strcmp(t.context, context) == 0 && std::strcmp(t.text, sourceText) == 0) {
      const std::string shown = TTextStorage::Lookup(sourceText);
      // A catalogue that hands back the source text unchanged has no translation for it; the empty
      // string then tells Qt to keep its own text.
      return shown == sourceText ? QString() : QString::fromStdString(shown);
    }
  return {};
}

void InstallQtTextBridge() {
  // The static initialiser runs only once, so later calls install no second translator; the
  // application object owns the bridge as its parent.
  static TQtTextBridge* bridge = [] {
    auto* b = new TQtTextBridge(QCoreApplication::instance());
    QCoreApplication::installTranslator(b);
    return b;
  }();
  (void)bridge;
}

}  // namespace vidoria
