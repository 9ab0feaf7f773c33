#include "run/reply_editor.h"

#include <algorithm>

#include "common/key_decoder.h"
#include "common/line_editor.h"
#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {
namespace {

// The reply on the screen: where it began, and how often the window had scrolled then, so
// that its start is still known after the window scrolls while it is typed.
struct ReplyOnScreen {
  Screen* screen;
  ScreenPlace start;
  long scrolled_at_start;
};

ScreenPlace StartNow(const ReplyOnScreen& reply) {
  ScreenPlace start = reply.start;
  start.row -= static_cast<int>(reply.screen->scrolled_rows - reply.scrolled_at_start);
  return start;
}

void PlaceCursor(Screen& screen, ScreenPlace place) {
  screen.row = place.row;
  screen.column = place.column;
  screen.display->MoveCursor(place.row, place.column);
}

// Puts the cursor on character `index` of the reply; when that place lies below the window
// (the text fills the last row to column 80), lines are ended at the foot of the window
// until it is on the screen.
void MoveToCharacter(ReplyOnScreen& reply, size_t index) {
  for (;;) {
    ScreenPlace place = PlaceOfCharacter(StartNow(reply), index);
    if (place.row <= kWindowRows) {
      PlaceCursor(*reply.screen, place);
      return;
    }
    PlaceCursor(*reply.screen, ScreenPlace{kWindowRows, 1});
    EndLine(*reply.screen);
  }
}

void MoveAfterText(ReplyOnScreen& reply, size_t length) {
  PlaceCursor(*reply.screen, PlaceAfterText(StartNow(reply), length));
}

// Shows what an edit changed, then puts the cursor where the editor has it. Characters are
// written one by one, so the screen wraps the reply from row to row as it runs on.
void ShowEdit(ReplyOnScreen& reply, std::string_view before, const LineEditor& editor) {
  Redraw redraw = PlanRedraw(before, editor.text);
  if (redraw.count + redraw.blanks > 0) {
    MoveToCharacter(reply, redraw.from);
    for (char character : std::string_view(editor.text).substr(redraw.from, redraw.count)) {
      WriteText(*reply.screen, std::string_view(&character, 1));
    }
    for (size_t i = 0; i < redraw.blanks; ++i) WriteText(*reply.screen, " ");
  }
  MoveToCharacter(reply, editor.cursor);
}

// The next key typed. A sequence that is not complete yet gets kSequenceWait for its next
// byte; when none comes, the bytes so far are decoded as they are.
Key NextKey(Keyboard& keyboard, Display& display, std::string& bytes) {
  for (;;) {
    if (!bytes.empty()) {
      DecodedKey decoded = DecodeKey(bytes, true);
      if (decoded.complete) {
        bytes.erase(0, decoded.length);
        return decoded.key;
      }
    }
    display.Flush();
    int byte = bytes.empty() ? keyboard.ReadByte() : keyboard.ReadByteWithin(kSequenceWait);
    if (byte == kInterrupted) {
      CheckForBreak();
      continue;
    }
    if (!bytes.empty() && (byte == kNoByteYet || byte < 0)) {
      DecodedKey decoded = DecodeKey(bytes, false);
      bytes.erase(0, std::max<size_t>(decoded.length, 1));
      return decoded.key;
    }
    if (byte < 0) RaiseFailure(kInputPastEndOfFile);
    bytes += static_cast<char>(byte);
  }
}

}  // namespace

Redraw PlanRedraw(std::string_view before, std::string_view after) {
  Redraw redraw;
  size_t common = std::min(before.size(), after.size());
  while (redraw.from < common && before[redraw.from] == after[redraw.from]) ++redraw.from;
  if (before.size() == after.size()) {
    size_t end = after.size();
    while (end > redraw.from && before[end - 1] == after[end - 1]) --end;
    redraw.count = end - redraw.from;
  } else {
    redraw.count = after.size() - redraw.from;
    if (before.size() > after.size()) redraw.blanks = before.size() - after.size();
  }
  return redraw;
}

ScreenPlace PlaceOfCharacter(ScreenPlace start, size_t index) {
  size_t offset = static_cast<size_t>(start.column - 1) + index;
  return ScreenPlace{start.row + static_cast<int>(offset / kScreenColumns),
                     static_cast<int>(offset % kScreenColumns) + 1};
}

ScreenPlace PlaceAfterText(ScreenPlace start, size_t length) {
  size_t offset = static_cast<size_t>(start.column - 1) + length;
  if (offset > 0 && offset % kScreenColumns == 0) {
    return ScreenPlace{start.row + static_cast<int>(offset / kScreenColumns) - 1,
                       kScreenColumns + 1};
  }
  return PlaceOfCharacter(start, length);
}

std::string ReadTerminalReply(Program& program) {
  Screen& screen = program.screen;
  Display& display = *screen.display;
  ReplyOnScreen reply{&screen, ScreenPlace{screen.row, screen.column}, screen.scrolled_rows};
  LineEditor editor;
  std::string bytes;  // of a key not complete yet
  display.ShowCursor(true);
  try {
    MoveToCharacter(reply, 0);
    for (;;) {
      Key key = NextKey(*program.keyboard, display, bytes);
      std::string before = editor.text;
      switch (ApplyKey(editor, key)) {
        case EditOutcome::kEditing:
          ShowEdit(reply, before, editor);
          break;
        case EditOutcome::kBeep:
          display.Beep();
          break;
        case EditOutcome::kEnter:
          MoveAfterText(reply, editor.text.size());
          display.ShowCursor(false);
          EndLine(screen);
          return editor.text;
        case EditOutcome::kBreak:
          RequestBreak();
          CheckForBreak();
          break;
      }
    }
  } catch (...) {
    // The break ending writes after the typed text; every ending hides the cursor.
    MoveAfterText(reply, editor.text.size());
    display.ShowCursor(false);
    display.Flush();
    throw;
  }
}

}  // namespace keltra
