#include "verify/U_CommandDecode.h"

#include "platform/MessageFormat.h"

namespace vidoria {

namespace {

TDecodedCommand Invalid(std::string why) {
  TDecodedCommand d;
  d.Valid = false;
  d.Problem = std::move(why);
  return d;
}

unsigned U16(const TRawCommand& c, size_t at) { return static_cast<unsigned>(c[at] << 8 | c[at + 1]); }

// The link subset of byte 7 (bits 4-0), and the button it highlights (byte 6, bits 7-2).
bool DecodeLinkSubset(const TRawCommand& c, TDecodedCommand& d) {
  d.Button = c[6] >> 2;
  switch (c[7] & 0x1F) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 9: d.Jump = TJump::None; return true;
    case 10: d.Jump = TJump::LinkNextPgc; return true;
    case 11: d.Jump = TJump::LinkPrevPgc; return true;
    case 12: d.Jump = TJump::LinkGoUpPgc; return true;
    case 13: d.Jump = TJump::None; return true;  // the chain's post commands
    case 16: d.Jump = TJump::Resume; return true;
    default: return false;
  }
}

// The link of byte 1 (bits 3-0) in types 1 to 3; 0 means no link.
bool DecodeLink(const TRawCommand& c, TDecodedCommand& d) {
  switch (c[1] & 0x0F) {
    case 0: return true;
    case 1: return DecodeLinkSubset(c, d);
    case 4:
      d.Jump = TJump::LinkPgc;
      d.Target = U16(c, 6) & 0x7FFF;
      return true;
    case 5:
      d.Jump = TJump::LinkPtt;
      d.Target = U16(c, 6) & 0x3FF;
      d.Button = c[6] >> 2;
      return true;
    case 6:
      d.Jump = TJump::LinkProgram;
      d.Target = c[7] & 0x7F;
      d.Button = c[6] >> 2;
      return true;
    case 7:
      d.Jump = TJump::LinkCell;
      d.Target = c[7];
      d.Button = c[6] >> 2;
      return true;
    default: return false;
  }
}

// Jump, call and exit: type 1 with bit 4 of byte 0 set.
bool DecodeJump(const TRawCommand& c, TDecodedCommand& d) {
  switch (c[1] & 0x0F) {
    case 1: d.Jump = TJump::Exit; return true;
    case 2: d.Jump = TJump::JumpTitle; d.Target = c[5] & 0x7F; return true;
    case 3: d.Jump = TJump::JumpVtsTitle; d.Target = c[5] & 0x7F; return true;
    case 5: d.Jump = TJump::JumpVtsPtt; d.Target = c[5] & 0x7F; d.Part = U16(c, 2) & 0x3FF; return true;
    case 6:
    case 8:
      d.Call = (c[1] & 0x0F) == 8;
      switch (c[5] >> 6) {
        case 0: d.Jump = TJump::FirstPlay; return true;
        case 1: d.Jump = TJump::ManagerMenu; d.Target = c[5] & 0x0F; return true;
        case 2:
          d.Jump = TJump::TitleSetMenu;
          d.Target = c[5] & 0x0F;
          d.TitleSet = d.Call ? 0 : c[4];
          return true;
        default: d.Jump = TJump::ManagerPgc; d.Target = U16(c, 2) & 0x7FFF; return true;
      }
    default: return false;
  }
}

}  // namespace

TDecodedCommand DecodeCommand(const TRawCommand& c) {
  TDecodedCommand d;
  const unsigned type = c[0] >> 5;
  switch (type) {
    case 0:
      switch (c[1] & 0x0F) {
        case 0: case 2: case 3: return d;  // nop, break, temporary parental level
        case 1:
          d.GotoLine = c[7];
          if (d.GotoLine == 0) return Invalid("goto line 0");
          return d;
        default: return Invalid(SafeFormat("special command %d", c[1] & 0x0F));
      }
    case 1:
      if (!(c[0] & 0x10 ? DecodeJump(c, d) : DecodeLink(c, d)))
        return Invalid(SafeFormat("%s %d", c[0] & 0x10 ? "jump" : "link", c[1] & 0x0F));
      return d;
    case 2: {
      const unsigned op = c[0] & 0x0F;
      if (op == 0 || op == 5 || op > 6) return Invalid(SafeFormat("system set %d", op));
      if (!DecodeLink(c, d)) return Invalid(SafeFormat("link %d", c[1] & 0x0F));
      // Set the highlighted button: the number sits in the top six bits of the value
      // (bytes 4-5), or of the register byte 5 names. A link that names a button of its
      // own runs after the set and wins.
      if (op == 6 && d.Button == 0) {
        if (c[0] & 0x10) d.Button = c[4] >> 2;
        else d.ButtonFromRegister = true;
      }
      return d;
    }
    case 3:
      if ((c[0] & 0x0F) > 11) return Invalid(SafeFormat("set operation %d", c[0] & 0x0F));
      if (!DecodeLink(c, d)) return Invalid(SafeFormat("link %d", c[1] & 0x0F));
      return d;
    case 4: case 5: case 6:
      if ((c[0] & 0x0F) > 11) return Invalid(SafeFormat("set operation %d", c[0] & 0x0F));
      if (!DecodeLinkSubset(c, d)) return Invalid(SafeFormat("link subset %d", c[7] & 0x1F));
      return d;
    default: return Invalid(SafeFormat("command type %d", type));
  }
}

}  // namespace vidoria
