// SPDX-License-Identifier: MIT

#include "platform/run_console.h"

#include "platform/job_control.h"
#include "platform/raw_mode.h"
#include "platform/terminal_sequences.h"

namespace keltra::platform {

Console::Found Console::Look() {
  Found found;
  found.input_is_terminal = StandardInputIsTerminal();
  found.output_is_terminal = StandardOutputIsTerminal();
  int columns = 0;
  // The terminal's entry, loaded once for its screen and its keys, where either is read.
  TerminalEntry terminal;
  if (found.input_is_terminal || found.output_is_terminal) terminal = ReadThisTerminal();
  if (found.output_is_terminal) {
    TerminalSize(1, &columns, &found.rows);
    found.sequences = SequencesForThisTerminal(terminal.screen, found.rows);
  }
  found.setup = ChooseConsole(found.input_is_terminal, found.output_is_terminal, columns,
                              found.rows, found.sequences.draws_screen);
  // The keypad is put in the mode the entry describes its keys in only while keys are read,
  // where the screen is that terminal; otherwise it is left as found.
  if (!found.setup.raw_keys) found.sequences.keypad_on = found.sequences.keypad_off = "";
  if (found.setup.raw_keys) found.keys = terminal.keys;
  return found;
}

Console::Console()
    : found_(Look()),
      input_(),
      plain_display_(&output_),
      terminal_display_(&output_, found_.setup.raw_keys ? &input_ : nullptr, found_.setup.layout,
                        found_.rows),
      terminal_keyboard_(
          &input_, found_.setup.raw_keys ? ReplyTyping::kSingleKeys : ReplyTyping::kTerminalLines) {
  const ConsoleSetup& setup = found_.setup;
  UseScreenSequences(found_.sequences);
  // Every way out gives the terminal its settings back, also those the generator changed:
  // the keyboard terminal's, else the screen's.
  settings_kept_ = (found_.input_is_terminal && SaveTerminalSettings(0)) ||
                   (found_.output_is_terminal && SaveTerminalSettings(1));
  output_.line_end = LineEndOn(1);
  plain_display_.on_terminal = found_.output_is_terminal;
  plain_display_.lends_raw_keys = setup.raw_keys && !setup.terminal_display;
  terminal_display_.sequences = found_.sequences;
  terminal_display_.shows_utf8 = setup.terminal_display && LocaleCharactersAreUtf8();
  if (setup.terminal_display) {
    input_.redraws = &terminal_display_;
    input_.redraws_to = &output_;
  }
  display_ = setup.terminal_display ? static_cast<Display*>(&terminal_display_) : &plain_display_;
  keyboard_ = setup.raw_keys || setup.terminal_lines ? static_cast<Keyboard*>(&terminal_keyboard_)
                                                     : &standard_input_;
  standard_error_.cursor_at_line_start = [this] { return AtLineStart(); };
}

Console::~Console() {
  End(0);
}

void Console::Take() {
  const ConsoleSetup& setup = found_.setup;
  if (setup.terminal_display || setup.raw_keys) TakeStopKey();
  if (setup.terminal_display) FollowWindowSize();
  if (setup.terminal_display) {
    NoteScreenDrawnOn(1);
    terminal_display_.ShowCursor(false);
  }
  if (setup.terminal_display && setup.layout == TerminalLayout::kWholeScreen) {
    // The generator's standard error is relayed, so that keltra knows whether it wrote on
    // the screen; the terminal is asked where the cursor is only after it did, and only
    // through the keyboard of the same terminal, where the answer comes.
    OpenLentTerminal(lent_, 1);
    terminal_display_.lent = &lent_;
    if (setup.raw_keys && SameTerminal(0, 1)) {
      terminal_display_.question.ask = found_.sequences.ask_cursor;
    }
  }
  if (setup.raw_keys && !EnterRawMode(0)) {
    terminal_keyboard_.typing = ReplyTyping::kTerminalLines;
    terminal_display_.reports = nullptr;
    plain_display_.lends_raw_keys = false;
    if (!found_.output_is_terminal) keyboard_ = &standard_input_;
  } else if (setup.raw_keys) {
    WriteOut(output_, found_.sequences.keypad_on);
  }
}

void Console::End(int ending_signal) {
  if (ended_) return;
  ended_ = true;
  // An answer still owed is taken here, not left for the shell to read.
  if (terminal_display_.reports != nullptr && RawModeIsOn()) {
    TakeLateAnswers(terminal_display_.question, input_);
  }
  if (ending_signal != 0 && found_.output_is_terminal && !AtLineStart()) {
    WriteOut(output_, "\r\n");
  }
  EndTerminal(output_);
}

bool Console::AtLineStart() const {
  return found_.setup.terminal_display ? terminal_display_.CursorColumn() == 1
                                       : plain_display_.at_line_start;
}

}  // namespace keltra::platform
