#include "run/count_question.h"

#include "common/failure.h"
#include "common/line_editor.h"
#include "common/pause.h"
#include "run/count_reply.h"

namespace keltra {

std::string ReadPipedReply(platform::Keyboard& keyboard, bool* after_return) {
  std::string reply;
  for (;;) {
    int byte = keyboard.ReadByte();
    if (byte < 0)
      RaiseFailure(kInputPastEndOfFile);
    bool follows_return = *after_return;
    *after_return = byte == '\r';
    if (byte == '\n' && follows_return)
      continue;
    if (byte == '\r' || byte == '\n')
      return reply;
    if (reply.size() < kReplyLimit)
      reply += static_cast<char>(byte);
  }
}

int16_t AskForCount(Program& program) {
  Screen& screen = program.screen;
  WriteText(screen, kCountQuestion);
  bool after_return = false;
  for (;;) {
    WriteText(screen, "? ");
    std::string reply = ReadPipedReply(*program.keyboard, &after_return);
    if (!program.keyboard->IsTerminal()) {
      // The transcript reads as a session at the keyboard: the reply, then its end of line.
      WriteText(screen, reply);
      EndLine(screen);
    }
    CountReply parsed = ParseCountReply(reply);
    if (parsed.verdict == ReplyVerdict::kAccepted)
      return parsed.value;
    EndLine(screen);
    for (std::string_view line : RejectionLines(parsed.verdict))
      WriteLine(screen, line);
  }
}

}  // namespace keltra
