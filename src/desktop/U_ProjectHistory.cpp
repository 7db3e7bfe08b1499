/*
 * Undo works by snapshots. Capture copies the project and menu and serializes them; Commit pushes
 * the previous snapshot onto undo_ only when the serialized text differs. Step swaps snapshots
 * between undo_ and redo_ and copies one back into the live project. Ids travel with their
 * snapshots, so undoing back to the saved one makes AtSaved true again.
 */
#include "U_ProjectHistory.h"

#include "project/U_ProjectFile.h"

namespace vidoria {

TProjectHistory::TProjectHistory(TVideo_segments_collection& project, TMenuStorage& menu)
    : project_(project), menu_(menu) {
  Reset();
}

void TProjectHistory::CopyProject(const TVideo_segments_collection& from, TVideo_segments_collection& to) {
  to.Assign(from);
  to.SetProject_Name(from.StoredProjectName());
  // A cluster's Assign leaves the frame rates measured when the file was added; a step
  // back must not lose them.
  for (size_t s = 0; s < from.Count(); ++s)
    for (size_t c = 0; c < from[s].FileSet.Count(); ++c) {
      to[s].FileSet[c].real_frame_rate = from[s].FileSet[c].real_frame_rate;
      to[s].FileSet[c].real_frame_rate_base = from[s].FileSet[c].real_frame_rate_base;
    }
}

TProjectHistory::TState TProjectHistory::Capture() {
  TState s;
  CopyProject(project_, s.project);
  s.menu = menu_;
  // The snapshot keeps no change handler.
  s.menu.OnChange = nullptr;
  s.text = SerializeProject(project_, menu_);
  return s;
}

void TProjectHistory::Restore(const TState& state) {
  CopyProject(state.project, project_);
  menu_.Assign(state.menu);
}

void TProjectHistory::Reset() {
  undo_.clear();
  redo_.clear();
  current_ = Capture();
  // Ids only grow, so no later commit can match the id marked saved here.
  current_.id = nextId_++;
  savedId_ = current_.id;
}

bool TProjectHistory::Commit() {
  TState now = Capture();
  if (now.text == current_.text) return false;
  now.id = nextId_++;
  undo_.push_back(std::move(current_));
  // The 101st step drops the oldest, so at most kMaxSteps undos remain.
  if (undo_.size() > kMaxSteps) undo_.pop_front();
  current_ = std::move(now);
  // A new edit leaves the undone steps unreachable, so they are discarded.
  redo_.clear();
  return true;
}

bool TProjectHistory::Undo() { return Step(undo_, redo_); }

bool TProjectHistory::Redo() { return Step(redo_, undo_); }

bool TProjectHistory::Step(std::deque<TState>& from, std::deque<TState>& to) {
  if (from.empty()) return false;
  to.push_back(std::move(current_));
  current_ = std::move(from.back());
  from.pop_back();
  Restore(current_);
  return true;
}

}  // namespace vidoria
