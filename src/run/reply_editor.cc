// SPDX-License-Identifier: MIT

#include "run/reply_editor.h"

#include <algorithm>

#include "common/key_decoder.h"
#include "common/line_editor.h"
#include "common/typed_byte.h"
#include "seams/break_request.h"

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
  MoveScreenCursor(screen, place.row, place.column);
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

// The bytes read from the keyboard that are not a whole key yet, and how many of them, from
// the front, were typed ahead (there before the reply began to be read).
struct PendingBytes {
  std::string bytes;
  size_t typed_ahead = 0;
  size_t still_ahead = 0;  // typed-ahead bytes not read from the keyboard yet
};

Key TakeKey(PendingBytes& pending, const DecodedKey& decoded) {
  size_t length = std::max<size_t>(decoded.length, 1);
  pending.bytes.erase(0, length);
  pending.typed_ahead -= std::min(pending.typed_ahead, length);
  return decoded.key;
}

// Typed-ahead bytes are read as the keys they are: an ESC and the byte after it, both typed
// ahead, are two keys.
Arrival ArrivalOf(const PendingBytes& pending) {
  return pending.typed_ahead >= 2 ? Arrival::kTypedAhead : Arrival::kLive;
}

// The next key typed. A sequence that is not complete yet gets kSequenceWait for its next
// byte; when none comes, the bytes so far are decoded as they are.
Key NextKey(Keyboard& keyboard, Screen& screen, PendingBytes& pending, const KeyTable& keys) {
  for (;;) {
    if (!pending.bytes.empty()) {
      DecodedKey decoded = DecodeKey(pending.bytes, true, ArrivalOf(pending), keys);
      if (decoded.complete) return TakeKey(pending, decoded);
    }
    FlushScreen(screen);
    // With bytes of a key pending, the end of the input ends that key first: it is decoded
    // as it stands, and the next read meets the end.
    int byte = pending.bytes.empty()
                   ? ReadTypedByte(keyboard)
                   : ReadTypedByte(keyboard, kSequenceWait, AtEndOfInput::kReturn);
    if (byte < 0) {
      return TakeKey(pending, DecodeKey(pending.bytes, false, ArrivalOf(pending), keys));
    }
    pending.bytes += static_cast<char>(byte);
    if (pending.still_ahead > 0) {
      --pending.still_ahead;
      ++pending.typed_ahead;
    }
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

namespace {

// The typed text character by character, wrapping from row to row as the screen shows it
// while it is typed.
void ShowTypedText(Screen& screen, std::string_view text) {
  for (char character : text) WriteTypedText(screen, std::string_view(&character, 1));
}

// The editor where the output is no terminal (keltra > out): the keys are edited unshown,
// and the output gets the finished line, also the text typed before a break.
std::string ReadReplyForTranscript(Program& program) {
  Screen& screen = program.screen;
  LineEditor editor;
  PendingBytes pending;
  pending.still_ahead = program.keyboard->TypedAhead();
  try {
    for (;;) {
      Key key = NextKey(*program.keyboard, screen, pending, program.terminal_keys);
      EditOutcome outcome = ApplyKey(editor, key);
      if (outcome == EditOutcome::kEnter) break;
      if (outcome == EditOutcome::kBreak) TakeBreakKey();
    }
  } catch (...) {
    ShowTypedText(screen, editor.text);
    FlushScreen(screen);
    throw;
  }
  ShowTypedText(screen, editor.text);
  EndLine(screen);
  return editor.text;
}

}  // namespace

std::string ReadTerminalReply(Program& program) {
  Screen& screen = program.screen;
  if (!screen.display->IsTerminal()) return ReadReplyForTranscript(program);
  ReplyOnScreen reply{&screen, ScreenPlace{screen.row, screen.column}, screen.scrolled_rows};
  LineEditor editor;
  PendingBytes pending;
  pending.still_ahead = program.keyboard->TypedAhead();
  ShowScreenCursor(screen, true);
  try {
    MoveToCharacter(reply, 0);
    for (;;) {
      Key key = NextKey(*program.keyboard, screen, pending, program.terminal_keys);
      std::string before = editor.text;
      switch (ApplyKey(editor, key)) {
        case EditOutcome::kEditing:
          ShowEdit(reply, before, editor);
          break;
        case EditOutcome::kBeep:
          BeepScreen(screen);
          break;
        case EditOutcome::kEnter:
          MoveAfterText(reply, editor.text.size());
          ShowScreenCursor(screen, false);
          EndLine(screen);
          return editor.text;
        case EditOutcome::kBreak:
          TakeBreakKey();
          break;
      }
    }
  } catch (...) {
    // The break ending writes after the typed text; every ending hides the cursor.
    MoveAfterText(reply, editor.text.size());
    ShowScreenCursor(screen, false);
    FlushScreen(screen);
    throw;
  }
}

}  // namespace keltra
