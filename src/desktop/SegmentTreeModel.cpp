/*
 * Builds a tree of Node objects that mirrors the project and its menu, and serves it to Qt views
 * through QAbstractItemModel. Refresh throws every node away and rebuilds the tree. It adds a menu
 * node with seven option children when the menu is present, then one segment node per project
 * segment, which BuildSegment fills. Nodes keep only a kind and positions (segment, item, sub), so
 * text, check states and edit values are read from the project on each call. Each index carries
 * its Node as internal pointer, so an index kept across Refresh points at a freed node. setData
 * writes edits back into the project or menu and emits Edited, while drops are only reported
 * through SegmentMoved and FilesDropped.
 */
#include "SegmentTreeModel.h"

#include "CountTexts.h"
#include "SegmentTexts.h"

#include <QMimeData>
#include <algorithm>
#include <QUrl>

namespace vidoria {
namespace {

// Drag payload for moving a segment inside the tree: the dragged segment's number as decimal text,
// written by mimeData and read by dropMimeData.
constexpr const char* kSegmentMime = "application/x-vidoria-segment";

}  // namespace

TSegmentTreeModel::TSegmentTreeModel(TVideo_segments_collection& project, TMenuStorage& menu, QObject* parent)
    : QAbstractItemModel(parent), project_(project), menu_(menu) {
  // The nodes are built at once, so a view attached right after construction already sees the
  // project.
  Refresh();
}

// The new node's row is the parent's child count before the push, so it equals its position in
// parent->children; for example, a parent with 2 children gives row 2. The parent's unique_ptr
// owns the node, and the returned raw pointer stays valid until that parent's children are
// cleared.
TSegmentTreeModel::Node* TSegmentTreeModel::AddChild(Node* parent, Kind kind, int segment, int item, int sub) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  n->segment = segment;
  n->item = item;
  n->sub = sub;
  n->parent = parent;
  n->row = static_cast<int>(parent->children.size());
  parent->children.push_back(std::move(n));
  return parent->children.back().get();
}

void TSegmentTreeModel::Refresh() {
  // The reset brackets the whole rebuild, so views drop every index before the nodes those indexes
  // point at are freed by the clear below.
  beginResetModel();
  root_.children.clear();
  // An empty project shows nothing, not even the menu node.
  if (!project_.Empty()) {
    if (menu_.present()) {
      // Menu nodes carry segment -1, which Text and data use to tell them from segment nodes. The
      // option children are added in enum order, so the kind's offset from Kind::Menu is 0 for the
      // menu node and 1 to 7 for its options.
      Node* m = AddChild(&root_, Kind::Menu, -1);
      for (Kind k : {Kind::MenuTitle, Kind::MenuBackground, Kind::MenuAutoStart, Kind::MenuLoop, Kind::MenuSequential,
                     Kind::MenuTitleFont, Kind::MenuItemsFont})
        AddChild(m, k, -1);
    }
    // Segment nodes follow the menu node, so with a menu they start at row 1; their segment field
    // is the project index.
    for (size_t s = 0; s < project_.Count(); ++s) BuildSegment(AddChild(&root_, Kind::Segment, static_cast<int>(s)), static_cast<int>(s));
  }
  endResetModel();
}

// A segment's children come in a fixed order: audio group, subtitle group, chapter group, menu
// text, source details. A subtitle file gets stream children only when it holds more than one
// stream; a one-stream file stays a leaf. Source details lists its text lines first, then one node
// per stream.
void TSegmentTreeModel::BuildSegment(Node* node, int s) {
  TVideoSegmentstorage& seg = project_[static_cast<size_t>(s)];
  Node* audio = AddChild(node, Kind::AudioGroup, s);
  for (int a = 0; a < seg.AudioStreamCount(); ++a) AddChild(audio, Kind::Audio, s, a);
  Node* subs = AddChild(node, Kind::SubtitleGroup, s);
  for (size_t f = 0; f < seg.External_Subts.Count(); ++f) {
    Node* file = AddChild(subs, Kind::SubtitleFile, s, static_cast<int>(f));
    const int streams = seg.External_Subts[f].StreamCount();
    if (streams > 1)
      for (int i = 0; i < streams; ++i) AddChild(file, Kind::SubtitleStream, s, static_cast<int>(f), i);
  }
  Node* chapters = AddChild(node, Kind::ChapterGroup, s);
  for (size_t c = 0; c < seg.Chapters.Count(); ++c) AddChild(chapters, Kind::Chapter, s, static_cast<int>(c));
  AddChild(node, Kind::MenuText, s);
  Node* details = AddChild(node, Kind::SourceDetails, s);
  // SourceDetailLines is called here only to count the lines; Text calls it again for each line's
  // text, indexed by the node's item.
  const int lines = static_cast<int>(SourceDetailLines(seg).size());
  for (int i = 0; i < lines; ++i) AddChild(details, Kind::SourceLine, s, i);
  for (size_t i = 0; i < seg.Streams.Count(); ++i) AddChild(details, Kind::SourceStream, s, static_cast<int>(i));
}

// An invalid index maps to nullptr, not to root_; callers that mean the root test isValid
// themselves.
const TSegmentTreeModel::Node* TSegmentTreeModel::NodeAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : nullptr;
}

// Linear search over the top-level nodes; gives an invalid index when no segment node has that
// number, for example -1 or a segment added after the last Refresh.
QModelIndex TSegmentTreeModel::SegmentIndex(int segment) const {
  for (const auto& n : root_.children)
    if (n->kind == Kind::Segment && n->segment == segment) return createIndex(n->row, 0, n.get());
  return {};
}

int TSegmentTreeModel::SegmentOf(const QModelIndex& index) const {
  const Node* n = NodeAt(index);
  return n ? n->segment : -1;
}

// Only column 0 exists. An out-of-range row gives an invalid index, and a valid one stores the
// child's Node pointer for NodeAt.
QModelIndex TSegmentTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* p = parent.isValid() ? NodeAt(parent) : &root_;
  if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
  return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex TSegmentTreeModel::parent(const QModelIndex& child) const {
  const Node* n = NodeAt(child);
  // Top-level nodes, whose parent is root_, report the invalid index as parent; any other node
  // rebuilds its parent's index from the row stored there.
  if (!n || n->parent == &root_) return {};
  return createIndex(n->parent->row, 0, n->parent);
}

int TSegmentTreeModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children, as Qt tree views expect.
  if (parent.column() > 0) return 0;
  const Node* p = parent.isValid() ? NodeAt(parent) : &root_;
  return static_cast<int>(p->children.size());
}

QString TSegmentTreeModel::Text(const Node& n) const {
  // For a menu node the kind's offset from Kind::Menu selects the line; for example MenuLoop gives
  // 4.
  if (n.segment < 0) return QString::fromStdString(MenuNodeText(menu_, static_cast<int>(n.kind) - static_cast<int>(Kind::Menu)));
  const TVideoSegmentstorage& seg = project_[static_cast<size_t>(n.segment)];
  std::string t;
  switch (n.kind) {
    case Kind::Segment: t = SegmentText(seg); break;
    case Kind::AudioGroup: t = CountedGroupText(TCountedGroup::Audio, seg.AudioStreamCount()); break;
    // The const_cast lets AudioStream be called through the model's const path; the stream is only
    // read here.
    case Kind::Audio: t = AudioText(*const_cast<TVideoSegmentstorage&>(seg).AudioStream(n.item)); break;
    case Kind::SubtitleGroup: t = CountedGroupText(TCountedGroup::Subtitle, static_cast<int>(seg.External_Subts.Count())); break;
    case Kind::SubtitleFile: t = SubtitleFileText(seg.External_Subts, n.item); break;
    case Kind::SubtitleStream: t = SubtitleStreamText(seg.External_Subts, n.item, n.sub); break;
    case Kind::ChapterGroup: t = CountedGroupText(TCountedGroup::Chapter, static_cast<int>(seg.Chapters.Count())); break;
    case Kind::Chapter: t = ChapterText(n.item, seg.Chapters[static_cast<size_t>(n.item)].start); break;
    case Kind::MenuText: t = Tr("Menu text: \"%s\"", seg.friendly_name); break;
    case Kind::SourceDetails: t = Tr("Source Details"); break;
    case Kind::SourceLine: t = SourceDetailLines(seg)[static_cast<size_t>(n.item)]; break;
    case Kind::SourceStream: t = StreamDetailText(n.item, seg.Streams[static_cast<size_t>(n.item)]); break;
    default: break;
  }
  return QString::fromStdString(t);
}

Qt::CheckState TSegmentTreeModel::Check(const Node& n) const {
  // Streams show checked when kept, that is when not discarded; menu options show checked when
  // their flag is set. Kinds without a box report Unchecked, but data asks only for kinds that
  // flags marks checkable.
  auto state = [](bool on) { return on ? Qt::Checked : Qt::Unchecked; };
  switch (n.kind) {
    case Kind::MenuAutoStart: return state(menu_.auto_play);
    case Kind::MenuLoop: return state(menu_.loop_playback);
    case Kind::MenuSequential: return state(menu_.sequential_play);
    case Kind::Audio: return state(!const_cast<TVideoSegmentstorage&>(project_[static_cast<size_t>(n.segment)]).AudioStream(n.item)->discard);
    case Kind::SubtitleStream:
      return state(!project_[static_cast<size_t>(n.segment)].External_Subts[static_cast<size_t>(n.item)].StreamDiscarded(n.sub));
    default: return Qt::Unchecked;
  }
}

QVariant TSegmentTreeModel::data(const QModelIndex& index, int role) const {
  const Node* n = NodeAt(index);
  if (!n) return {};
  if (role == Qt::DisplayRole) return Text(*n);
  // A check state is returned only for checkable kinds, so other nodes get no box at all.
  if (role == Qt::CheckStateRole && (flags(index) & Qt::ItemIsUserCheckable)) return Check(*n);
  // The play options' short names do not say what the disc will do; the hint does.
  if ((role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) && n->segment < 0) {
    // Menu nodes use the same kind offset as Text. An empty hint gives a null QVariant, so no
    // tooltip appears.
    const std::string hint = MenuNodeHint(static_cast<int>(n->kind) - static_cast<int>(Kind::Menu));
    return hint.empty() ? QVariant() : QVariant(QString::fromStdString(hint));
  }
  // EditRole feeds the delegate's editors and the unchanged-value test in setData.
  if (role != Qt::EditRole) return {};
  switch (n->kind) {
    // The menu node and its title node both edit menu_.title; Segment and MenuText both edit the
    // segment's friendly_name.
    case Kind::Menu:
    case Kind::MenuTitle: return QString::fromStdString(menu_.title);
    case Kind::Segment:
    case Kind::MenuText: return QString::fromStdString(project_[static_cast<size_t>(n->segment)].friendly_name);
    case Kind::Audio:
      return QString::fromStdString(const_cast<TVideoSegmentstorage&>(project_[static_cast<size_t>(n->segment)]).AudioStream(n->item)->language);
    case Kind::Chapter: return QVariant::fromValue<qlonglong>(project_[static_cast<size_t>(n->segment)].Chapters[static_cast<size_t>(n->item)].start);
    case Kind::SourceStream: {
      const Tsegment_stream& st = project_[static_cast<size_t>(n->segment)].Streams[static_cast<size_t>(n->item)];
      // The offset is shown as (Pts_Offset + delay) / 1000, with integer division. For example,
      // Pts_Offset 40000 and delay 2500 show as 42; setData applies the inverse.
      return QVariant::fromValue<qlonglong>((st.Pts_Offset + st.delay) / 1000);
    }
    default: return {};
  }
}

bool TSegmentTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const Node* n = NodeAt(index);
  if (!n) return false;
  if (role == Qt::CheckStateRole) {
    // Only Qt::Checked counts as on; Qt::PartiallyChecked is stored as off.
    const bool on = value.toInt() == Qt::Checked;
    switch (n->kind) {
      case Kind::MenuAutoStart: menu_.auto_play = on; break;
      case Kind::MenuLoop: menu_.loop_playback = on; break;
      case Kind::MenuSequential: menu_.sequential_play = on; break;
      // A checked box means the stream is kept, so discard is stored inverted.
      case Kind::Audio: project_[static_cast<size_t>(n->segment)].AudioStream(n->item)->discard = !on; break;
      case Kind::SubtitleStream:
        project_[static_cast<size_t>(n->segment)].External_Subts[static_cast<size_t>(n->item)].SetStreamDiscarded(n->sub, !on);
        break;
      default: return false;
    }
    // Only the toggled cell changes and the tree keeps its shape, so no Refresh is needed.
    emit dataChanged(index, index);
    emit Edited();
    return true;
  }
  if (role != Qt::EditRole) return false;
  // Editors hand back what the user left in them; only a real change is stored, so
  // passing through a cell never rewrites a value the editor cannot show exactly.
  if (value == data(index, Qt::EditRole)) return false;
  const int segment = n->segment;
  switch (n->kind) {
    case Kind::Menu:
    case Kind::MenuTitle: menu_.title = value.toString().toStdString(); break;
    case Kind::Segment:
    case Kind::MenuText: project_[static_cast<size_t>(segment)].friendly_name = value.toString().toStdString(); break;
    case Kind::Audio: project_[static_cast<size_t>(segment)].AudioStream(n->item)->language = value.toString().toStdString(); break;
    case Kind::Chapter: {
      // The collection re-sorts, so the chapter nodes are rebuilt.
      project_[static_cast<size_t>(segment)].Chapters.ChangeStart(static_cast<size_t>(n->item), value.toLongLong());
      // Refresh frees every node, including the one n points at. This case therefore returns here
      // and never reaches the code below, which still reads n->kind.
      Refresh();
      emit Edited();
      return true;
    }
    case Kind::SourceStream: {
      Tsegment_stream& st = project_[static_cast<size_t>(segment)].Streams[static_cast<size_t>(n->item)];
      // Inverse of the shown value: typing 42 with Pts_Offset 40000 stores delay 2000, which reads
      // back as 42.
      st.delay = value.toLongLong() * 1000 - st.Pts_Offset;
      break;
    }
    default: return false;
  }
  // Names show in more than one node (the segment and its menu text, the menu and its
  // title): repaint the whole tree rather than track them.
  emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, 0));
  emit layoutChanged();
  emit Edited();
  // Only these four kinds change text that also appears on the disc menu.
  if (n->kind == Kind::Menu || n->kind == Kind::MenuTitle || n->kind == Kind::Segment || n->kind == Kind::MenuText)
    emit MenuTextChanged();
  return true;
}

Qt::ItemFlags TSegmentTreeModel::flags(const QModelIndex& index) const {
  const Node* n = NodeAt(index);
  // The invalid (root) index accepts drops, so files and segments can land between top-level rows.
  if (!n) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  switch (n->kind) {
    // Segments are the only nodes that can be dragged and the only nodes that can be dropped onto.
    case Kind::Segment: f |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled; break;
    case Kind::Menu:
    case Kind::MenuTitle:
    case Kind::MenuText:
    case Kind::Chapter:
    case Kind::SourceStream: f |= Qt::ItemIsEditable; break;
    case Kind::Audio: f |= Qt::ItemIsEditable | Qt::ItemIsUserCheckable; break;
    case Kind::MenuAutoStart:
    case Kind::MenuLoop:
    case Kind::MenuSequential:
    case Kind::SubtitleStream: f |= Qt::ItemIsUserCheckable; break;
    default: break;
  }
  return f;
}

// The first type carries moves inside the tree; the URI list lets file managers drop files.
QStringList TSegmentTreeModel::mimeTypes() const { return {kSegmentMime, "text/uri-list"}; }

QMimeData* TSegmentTreeModel::mimeData(const QModelIndexList& indexes) const {
  // Only the first segment node among the dragged indexes is encoded. A selection without any
  // segment node returns nullptr.
  for (const QModelIndex& i : indexes)
    if (const Node* n = NodeAt(i); n && n->kind == Kind::Segment) {
      auto* m = new QMimeData;
      m->setData(kSegmentMime, QByteArray::number(n->segment));
      return m;
    }
  return nullptr;
}

bool TSegmentTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  // Accepts any URL list or segment payload whatever the action or target; dropMimeData later
  // keeps only local files.
  return data && (data->hasUrls() || data->hasFormat(kSegmentMime));
}

bool TSegmentTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                     const QModelIndex& parent) {
  if (!data || action == Qt::IgnoreAction) return false;
  // The target is the segment of the node dropped on, so a drop on a segment's child counts as
  // that segment. Menu nodes and the empty area give -1.
  const int target = SegmentOf(parent);
  if (data->hasFormat(kSegmentMime)) {
    // QByteArray::toInt gives 0 for a payload that is not a number.
    const int from = data->data(kSegmentMime).toInt();
    // Dropped on a segment: it takes that segment's place; between top-level rows: the
    // row, counted without the menu node.
    int to = target;
    if (to < 0) {
      // Example: menu present, segments 0 to 3 on rows 1 to 4. Dropping segment 0 between rows 3
      // and 4 gives row 4, so to is 3, lowered to 2 because 2 is segment 3's place once segment 0
      // is taken out. A row below 0 (empty area) means the last segment.
      const int menuRows = (!root_.children.empty() && root_.children.front()->kind == Kind::Menu) ? 1 : 0;
      to = row < 0 ? static_cast<int>(project_.Count()) - 1 : row - menuRows;
      if (to > from) --to;  // the row counted the dragged segment itself
    }
    // Keeps the target inside the segment list; for example, a drop above the menu row gives -1,
    // which becomes 0.
    to = std::clamp(to, 0, static_cast<int>(project_.Count()) - 1);
    // A payload naming no current segment, or a move onto the same place, is refused without any
    // signal.
    if (from < 0 || from >= static_cast<int>(project_.Count()) || from == to) return false;
    // The model only reports the move; the project is not changed here.
    emit SegmentMoved(from, to);
    // The move is done; a MoveAction must not make the view delete the source rows.
    return false;
  }
  QStringList files;
  // Only local-file URLs are kept; remote URLs are skipped without notice.
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) files << u.toLocalFile();
  if (files.isEmpty()) return false;
  // The segment is -1 when the drop was not on a segment or one of its children.
  emit FilesDropped(files, target);
  // Returns false as the segment branch does, so the view takes no further action for the drop.
  return false;
}

}  // namespace vidoria
