#include "run/count_question.h"

#include "common/failure.h"
#include "common/line_editor.h"
#include "common/pause.h"
#include "run/count_reply.h"
#include "run/reply_editor.h"

namespace keltra {
namespace {

// A display that shows nothing: the screen follows what the terminal has shown by itself.
struct SilentDisplay : Display {
  void Clear() override {}
  void Put(std::string_view) override {}
  void NextRow(bool) override {}
  void MoveCursor(int, int) override {}
  void ShowCursor(bool) override {}
  void Beep() override {}
  void Flush() override {}
  void Lend() override {}
  bool TakeBack(int*, int*) override { return false; }
};

// The terminal's line mode has shown the reply and ended its line: the screen's cursor goes
// where the terminal's went, without writing anything.
void FollowTheTerminalsEcho(Screen& screen, std::string_view reply) {
  SilentDisplay silent;
  Display* shown = screen.display;
  screen.display = &silent;
  // The terminal wraps the echo where a row is full, so the screen goes character by
  // character.
  for (char character : reply) WriteText(screen, std::string_view(&character, 1));
  EndLine(screen);
  screen.display = shown;
}

// Reads the reply as the keyboard has it typed, and leaves it shown with its line ended.
std::string ReadReply(Program& program, bool* after_return) {
  Screen& screen = program.screen;
  screen.display->Flush();
  switch (program.keyboard->Typing()) {
    case platform::ReplyTyping::kSingleKeys:
      return ReadTerminalReply(program);
    case platform::ReplyTyping::kTerminalLines: {
      std::string reply = ReadPipedReply(*program.keyboard, after_return);
      FollowTheTerminalsEcho(screen, reply);
      return reply;
    }
    case platform::ReplyTyping::kBytes:
      break;
  }
  // The transcript reads as a session at the keyboard: the reply, then its end of line.
  std::string reply = ReadPipedReply(*program.keyboard, after_return);
  WriteText(screen, reply);
  EndLine(screen);
  return reply;
}

}  // namespace

std::string ReadPipedReply(platform::Keyboard& keyboard, bool* after_return) {
  std::string reply;
  for (;;) {
    int byte = keyboard.ReadByte();
    if (byte == platform::kInterrupted) {
      CheckForBreak();
      continue;
    }
    if (byte < 0) RaiseFailure(kInputPastEndOfFile);
    bool follows_return = *after_return;
    *after_return = byte == '\r';
    if (byte == '\n' && follows_return) continue;
    if (byte == '\r' || byte == '\n') return reply;
    if (reply.size() < kReplyLimit) reply += static_cast<char>(byte);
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
