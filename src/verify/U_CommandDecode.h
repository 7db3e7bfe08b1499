#pragma once
// Navigation commands read back: whether the eight bytes form a valid instruction, and
// where it sends the player. Conditions and register arithmetic are not evaluated; the
// checker follows every branch a command could take.

#include "verify/U_IfoParse.h"

#include <string>

namespace vidoria {

enum class TJump {
  None,          // no change of chain (set, compare, goto, break, link to a cell or program)
  Exit,          // stops playback
  LinkPgc,       // Target: chain of this domain
  LinkPtt,       // Target: part of the current title
  LinkProgram,   // Target: program of the current chain
  LinkCell,      // Target: cell of the current chain
  LinkNextPgc,   // the chain's next / previous / go-up chain
  LinkPrevPgc,
  LinkGoUpPgc,
  Resume,        // back to where a call left the title
  JumpTitle,     // Target: title of the disc
  JumpVtsTitle,  // Target: title of this title set
  JumpVtsPtt,    // Target: title of this title set, Part: its part
  FirstPlay,
  ManagerMenu,   // Target: menu id of the video manager
  ManagerPgc,    // Target: chain of the video manager's menus
  TitleSetMenu,  // Target: menu id; TitleSet (0: the current one)
};

struct TDecodedCommand {
  bool Valid = true;
  std::string Problem;  // when not valid
  TJump Jump = TJump::None;
  unsigned Target = 0, Part = 0, TitleSet = 0;
  unsigned GotoLine = 0;  // 1-based, 0 for none
  unsigned Button = 0;    // button highlighted by the command, 0 for none
  bool ButtonFromRegister = false;  // the command highlights the button a register holds
  bool Call = false;      // a call resumes the title afterwards
};

TDecodedCommand DecodeCommand(const TRawCommand& cmd);

}  // namespace vidoria
