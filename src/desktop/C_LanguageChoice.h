#pragma once
// The "Language" page: the installed language packs with their flags; a click switches
// the program to that language at once. A header shows the language in use.

#include <QWidget>

class QLabel;
class QListWidget;

namespace vidoria {

class TKeyValueStore;
class TLangList;

class TLanguageChoice : public QWidget {
  Q_OBJECT
 public:
  // The choice is saved to `store` once the pack applied.
  TLanguageChoice(TLangList& languages, TKeyValueStore* store, QWidget* parent = nullptr);

  // Switches to the pack of row `row` of the list, as a click does.
  bool Choose(int row);
  QListWidget* List() const { return list_; }

 private:
  void ShowCurrent();

  TLangList& languages_;
  TKeyValueStore* store_;
  QLabel* header_ = nullptr;
  QListWidget* list_ = nullptr;
};

}  // namespace vidoria
