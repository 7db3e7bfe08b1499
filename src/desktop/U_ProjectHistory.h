#pragma once
// Undo and redo for the project and its menu. Every edit, whichever control made it,
// ends by telling the history (Commit); the history keeps a copy of the project as it
// stood after each edit, so one step back is a copy put back in place. Copies rather than
// inverse operations: the project is small plain data, and a copy cannot miss a field a
// future edit touches. No Qt here, so it is tested without widgets.

#include "project/U_VTHelper.h"

#include <cstddef>
#include <deque>
#include <string>

namespace vidoria {

class TProjectHistory {
 public:
  // At most this many steps back are kept; the oldest go first.
  static constexpr size_t kMaxSteps = 100;

  TProjectHistory(TVideo_segments_collection& project, TMenuStorage& menu);

  // Forgets every step and takes the project as it is now as the saved state (a new,
  // loaded or emptied project).
  void Reset();
  // After an edit: records the project as it is now as one step. False (nothing
  // recorded) when the project and menu are as the last step left them.
  bool Commit();
  // The project and menu go back one step (forward one step); false when there is none.
  bool Undo();
  bool Redo();
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // The project file now holds the current state.
  void MarkSaved() { savedId_ = current_.id; }
  // Whether the current state is the one last saved (or loaded, or new).
  bool AtSaved() const { return savedId_ == current_.id; }

  // Copies a project completely, its stored name and run-time values included.
  static void CopyProject(const TVideo_segments_collection& from, TVideo_segments_collection& to);

 private:
  struct TState {
    TVideo_segments_collection project;
    TMenuStorage menu;
    std::string text;  // the project as its file holds it, to tell states apart
    long id = 0;
  };
  TState Capture();
  void Restore(const TState& state);
  // Moves the current state onto `to` and makes the newest of `from` current.
  bool Step(std::deque<TState>& from, std::deque<TState>& to);

  TVideo_segments_collection& project_;
  TMenuStorage& menu_;
  TState current_;  // the project as the last step left it
  std::deque<TState> undo_, redo_;
  long nextId_ = 1;
  long savedId_ = 0;
};

}  // namespace vidoria
