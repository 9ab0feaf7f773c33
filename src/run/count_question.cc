// SPDX-License-Identifier: MIT

#include "run/count_question.h"

#include "common/line_editor.h"
#include "common/typed_byte.h"
#include "run/count_reply.h"
#include "run/reply_editor.h"

namespace keltra {
namespace {

// Reads the reply as the keyboard has it typed, and leaves it shown with its line ended.
std::string ReadReply(Program& program, bool* after_return) {
  Screen& screen = program.screen;
  FlushScreen(screen);
  switch (program.keyboard->Typing()) {
    case ReplyTyping::kSingleKeys:
      return ReadTerminalReply(program);
    case ReplyTyping::kTerminalLines: {
      // The terminal's line mode has shown the reply and ended its line. Its keys are the
      // terminal's own; others (arrow keys and the like) send sequences that are no text.
      std::string typed = ReadReplyLine(*program.keyboard, after_return);
      FollowShownLine(screen, typed);
      return WithoutKeySequences(typed);
    }
    case ReplyTyping::kBytes:
      break;
  }
  // The transcript reads as a session at the keyboard: each byte shown as it is taken, so
  // the reply wraps where the screen wraps it, then its end of line.
  std::string reply = ReadReplyLine(*program.keyboard, after_return, &screen);
  EndLine(screen);
  return reply;
}

}  // namespace

std::string ReadReplyLine(Keyboard& keyboard, bool* after_return, Screen* echo) {
  std::string reply;
  for (;;) {
    int byte = ReadTypedByte(keyboard);
    bool follows_return = *after_return;
    *after_return = byte == '\r';
    if (byte == '\n' && follows_return) continue;
    if (byte == '\r' || byte == '\n') return reply;
    if (reply.size() >= kReplyLimit) continue;
    reply += static_cast<char>(byte);
    if (echo == nullptr) continue;
    WriteText(*echo, std::string_view(&reply.back(), 1));
    // Shown as it is taken: once nothing more is waiting, before the wait for more.
    if (keyboard.TypedAhead() == 0) FlushScreen(*echo);
  }
}

int16_t AskForCount(Program& program) {
  Screen& screen = program.screen;
  WriteText(screen, kCountQuestion);
  bool after_return = false;
  for (;;) {
    WriteText(screen, "? ");
    std::string reply = ReadReply(program, &after_return);
    CountReply parsed = ParseCountReply(reply);
    if (parsed.verdict == ReplyVerdict::kAccepted) return parsed.value;
    EndLine(screen);
    for (std::string_view line : RejectionLines(parsed.verdict)) WriteLine(screen, line);
  }
}

}  // namespace keltra
