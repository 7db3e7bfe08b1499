#pragma once
// The project as the main window's tree shows it: the menu node first, then one node per
// segment with its audio, subtitle, chapter, menu text and source detail children. The
// model reads the project on every call; after the project changed its owner calls
// Refresh(). Check boxes write straight into the project (streams kept, menu options).

#include "project/U_VTHelper.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace vidoria {

class TSegmentTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum class Kind {
    Menu, MenuTitle, MenuBackground, MenuAutoStart, MenuLoop, MenuSequential, MenuTitleFont, MenuItemsFont,
    Segment, AudioGroup, Audio, SubtitleGroup, SubtitleFile, SubtitleStream, ChapterGroup, Chapter, MenuText,
    SourceDetails, SourceLine, SourceStream,
  };
  // What a node stands for: the segment, and the n-th item of its kind inside it (the
  // n-th audio stream, chapter, subtitle file or stream of the file set).
  struct Node {
    Kind kind = Kind::Segment;
    int segment = -1;
    int item = -1;
    int sub = -1;  // a subtitle file's stream
    Node* parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
  };

  TSegmentTreeModel(TVideo_segments_collection& project, TMenuStorage& menu, QObject* parent = nullptr);

  // Rebuilds the nodes from the project.
  void Refresh();
  const Node* NodeAt(const QModelIndex& index) const;
  QModelIndex SegmentIndex(int segment) const;
  // The segment a node belongs to, or -1 (menu nodes).
  int SegmentOf(const QModelIndex& index) const;

  TVideo_segments_collection& Project() { return project_; }
  TMenuStorage& Menu() { return menu_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Segments move by drag and drop inside the tree; files come from file managers.
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;

 signals:
  // Files dropped from outside; `segment` is the segment they were dropped on, or -1.
  void FilesDropped(const QStringList& files, int segment);
  // A segment was moved by dragging.
  void SegmentMoved(int from, int to);
  // The menu's title or a title's name in the menu was edited.
  void MenuTextChanged();
  // An edit in the tree changed the project or its menu.
  void Edited();

 private:
  Node* AddChild(Node* parent, Kind kind, int segment, int item = -1, int sub = -1);
  void BuildSegment(Node* node, int s);
  QString Text(const Node& n) const;
  Qt::CheckState Check(const Node& n) const;

  TVideo_segments_collection& project_;
  TMenuStorage& menu_;
  Node root_;
};

}  // namespace vidoria
