#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/signals.h"
#include "platform/write_all.h"
#include "seams/break_request.h"

namespace keltra::platform {
namespace {

// The terminal's settings as they were found, and whether raw mode is on. Kept for the
// whole run in one place, so that a signal handler can give them back.
struct RawModeState {
  int fd = -1;
  termios saved = {};
  bool have_saved = false;
  std::atomic<bool> raw{false};
  // The interrupt key is a key like any other (the wait for one key), not a signal.
  std::atomic<bool> interrupt_is_key{false};
};

RawModeState raw_mode;
std::atomic<int> drawn_on_fd{-1};
TerminalDisplay* drawn_display = nullptr;
std::atomic<bool> terminal_lent{false};
// The program went on after a stop with the screen its own: it is to be drawn again.
std::atomic<bool> continued{false};
std::atomic<bool> raw_before_stop{false};
// The program went on after a stop while the terminal was lent: the shell has written on the
// screen meanwhile, so it is drawn again when it is taken back.
std::atomic<bool> continued_while_lent{false};

// The sequences, and those a signal handler writes, made once before the screen is drawn.
ScreenSequences sequences;
std::string give_back;
std::string lend;

constexpr int kCursorReportWait = 200;  // milliseconds

// Reads a number of at most five digits at `*at`; -1 when there is no digit there.
int ReadNumber(std::string_view bytes, size_t* at) {
  int value = 0;
  size_t digits = 0;
  while (*at < bytes.size() && bytes[*at] >= '0' && bytes[*at] <= '9' && digits < 5) {
    value = value * 10 + (bytes[*at] - '0');
    ++*at;
    ++digits;
  }
  return digits == 0 ? -1 : value;
}

// The cells of the screen in a layout: the whole screen keeps row 25 out of the text window;
// on fewer rows the whole terminal scrolls.
ScreenCells CellsOf(TerminalLayout layout, int terminal_rows) {
  if (layout == TerminalLayout::kWholeScreen) return BlankCells(kScreenRows, kWindowRows);
  int rows = terminal_rows > 0 ? terminal_rows : kWindowRows;
  return BlankCells(rows, rows);
}

// Blanks over row `row` in the screen's colours, for a terminal whose erased cells keep
// its own background; the cursor goes back to column 1 of that row.
std::string PaintedRow(int row) {
  return CursorTo(sequences, row, 1) +
         std::string(static_cast<size_t>(sequences.painted_columns), ' ');
}

// Ctrl+Z: the terminal is given back before the program stops (while the generator has it,
// it is left alone but for the cursor, which keltra hid).
void OnStopKey(int) {
  int saved_errno = errno;
  int fd = drawn_on_fd.load();
  if (!terminal_lent.load()) {
    if (fd >= 0) WriteAll(fd, give_back);
    raw_before_stop.store(raw_mode.raw.load());
    LeaveRawMode();
  } else if (fd >= 0) {
    WriteAll(fd, sequences.show_cursor);
  }
  RaiseWithDefaultHandling(SIGTSTP);  // stops here until continued
  TakeSignal(SIGTSTP, OnStopKey);
  errno = saved_errno;
}

// Going on (fg, or SIGCONT after any stop): raw mode again at once, and the screen drawn
// again from what keltra has drawn, at the next chance the run gives (a wait for a key, or
// the next thing written).
void OnContinue(int) {
  int saved_errno = errno;
  if (terminal_lent.load()) continued_while_lent.store(true);
  if (!terminal_lent.load()) {
    if (raw_before_stop.exchange(false) || raw_mode.raw.load()) EnterRawMode(raw_mode.fd);
    if (drawn_on_fd.load() >= 0) {
      continued.store(true);
      WakeWaits();
    }
  }
  errno = saved_errno;
}

// A new size of the window: the screen is drawn again at the next chance, as after `fg`
// (while the generator has the terminal, once it is taken back).
void OnResize(int) {
  int saved_errno = errno;
  if (drawn_on_fd.load() >= 0) {
    continued.store(true);
    if (!terminal_lent.load()) WakeWaits();
  }
  errno = saved_errno;
}

// Draws the screen again when it is due; true when it was.
bool RedrawWhenContinued() {
  if (!continued.load() || drawn_display == nullptr) return false;
  drawn_display->RedrawIfContinued();
  drawn_display->Flush();
  return true;
}

}  // namespace

bool SaveTerminalSettings(int fd) {
  if (raw_mode.have_saved) return true;
  if (tcgetattr(fd, &raw_mode.saved) != 0) return false;
  raw_mode.fd = fd;
  raw_mode.have_saved = true;
  return true;
}

bool EnterRawMode(int fd) {
  if (!SaveTerminalSettings(fd)) return false;
  termios raw = raw_mode.saved;
  // No flow control either: Ctrl+S and Ctrl+Q reach the editor as the control bytes they are.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (raw_mode.interrupt_is_key.load()) raw.c_cc[VINTR] = _POSIX_VDISABLE;
  if (tcsetattr(raw_mode.fd, TCSANOW, &raw) != 0) return false;
  raw_mode.raw.store(true);
  return true;
}

void LeaveRawMode() {
  raw_mode.raw.store(false);
  if (raw_mode.have_saved) tcsetattr(raw_mode.fd, TCSANOW, &raw_mode.saved);
}

void UseScreenSequences(const ScreenSequences& screen_sequences) {
  sequences = screen_sequences;
  give_back = GiveBackSequence(sequences);
  lend = LendSequence(sequences);
}

const ScreenSequences& CurrentScreenSequences() {
  return sequences;
}

void NoteScreenDrawnOn(int fd, TerminalDisplay* display) {
  drawn_display = display;
  drawn_on_fd.store(fd);
}

void RestoreTerminalNow() {
  int fd = drawn_on_fd.exchange(-1);
  if (fd >= 0) WriteAllWaking(fd, give_back);
  LeaveRawMode();
}

void TakeStopKey() {
  TakeSignal(SIGTSTP, OnStopKey);
  TakeSignal(SIGCONT, OnContinue);
}

void FollowWindowSize() {
  TakeSignal(SIGWINCH, OnResize);
}

void EndTerminal(Output& out) {
  FlushOut(out);
  RestoreTerminalNow();
}

int ReadMoreInput(TerminalInput& input, int milliseconds, WakeFor wake) {
  if (input.ended) return -1;
  long deadline = milliseconds < 0 ? -1 : MillisecondsNow() + milliseconds;
  for (;;) {
    int left = deadline < 0 ? -1 : static_cast<int>(std::max(0L, deadline - MillisecondsNow()));
    WaitEnd end = WaitForInput(input.fd, left, wake);
    if (end == WaitEnd::kTimedOut) return kNoByteYet;
    if (end == WaitEnd::kSignalled) {
      if (RedrawWhenContinued()) continue;
      return kInterrupted;
    }
    char bytes[64];
    ssize_t got = read(input.read_fd >= 0 ? input.read_fd : input.fd, bytes, sizeof bytes);
    if (got > 0) {
      input.held.append(bytes, static_cast<size_t>(got));
      return 1;
    }
    if (got < 0 && errno == EINTR) return kInterrupted;
    if (got < 0 && errno == EAGAIN) continue;  // taken away meanwhile: wait again
    input.ended = true;
    return -1;
  }
}

CursorReport FindCursorReport(std::string_view bytes) {
  for (size_t start = bytes.find('\x1b'); start != std::string_view::npos;
       start = bytes.find('\x1b', start + 1)) {
    size_t at = start + 1;
    if (at >= bytes.size() || bytes[at] != '[') continue;
    ++at;
    int row = ReadNumber(bytes, &at);
    if (row < 0 || at >= bytes.size() || bytes[at] != ';') continue;
    ++at;
    int column = ReadNumber(bytes, &at);
    if (column < 0 || at >= bytes.size() || bytes[at] != 'R') continue;
    return CursorReport{true, start, at + 1 - start, row, column};
  }
  return CursorReport{};
}

ReportAhead CursorReportAhead(std::string_view bytes, size_t* length) {
  *length = 0;
  if (bytes.empty() || bytes[0] != '\x1b') return ReportAhead::kNone;
  if (bytes.size() == 1) return ReportAhead::kPartial;
  if (bytes[1] != '[') return ReportAhead::kNone;
  size_t at = 2;
  for (char separator : {';', 'R'}) {
    size_t digits = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && digits < 5) {
      ++at;
      ++digits;
    }
    if (at == bytes.size()) return ReportAhead::kPartial;
    if (digits == 0 || bytes[at] != separator) return ReportAhead::kNone;
    ++at;
  }
  *length = at;
  return ReportAhead::kWhole;
}

bool AskCursorPlace(Output& out, TerminalInput& input, std::string_view question, int milliseconds,
                    int* row, int* column, bool* stop_came) {
  if (stop_came != nullptr) *stop_came = false;
  if (question.empty() || BreakIsPending()) return false;
  // The stop key waits until the answer is in: the program never stops with the answer on
  // its way, where it would reach the shell as typed text.
  sigset_t stop;
  sigset_t mask;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, &mask);
  WriteOut(out, question);
  FlushOut(out);
  long deadline = MillisecondsNow() + milliseconds;
  bool found = false;
  for (;;) {
    CursorReport report = FindCursorReport(input.held);
    if (report.found) {
      input.held.erase(report.start, report.length);
      *row = report.row;
      *column = report.column;
      found = true;
      break;
    }
    long left = deadline - MillisecondsNow();
    if (left <= 0) break;
    // A signal does not end the wait: the answer is on its way, and the run looks at the
    // break request right afterwards.
    int got = ReadMoreInput(input, static_cast<int>(left), WakeFor::kNewSignal);
    if (got == kNoByteYet || got == -1) break;
  }
  // The stop key empties what the terminal holds: the answer may have gone with it.
  sigset_t pending;
  if (!found && stop_came != nullptr && sigpending(&pending) == 0) {
    *stop_came = sigismember(&pending, SIGTSTP) == 1;
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  return found;
}

int TerminalKeyboard::ReadByteWithin(int milliseconds) {
  if (BreakIsPending()) return kInterrupted;
  if (input->held.empty()) {
    int got = ReadMoreInput(*input, milliseconds);
    if (got != 1) return got;
  }
  unsigned char byte = static_cast<unsigned char>(input->held.front());
  input->held.erase(0, 1);
  return byte;
}

size_t TerminalKeyboard::TypedAhead() {
  while (ReadMoreInput(*input, 0, WakeFor::kNewSignal) == 1) {
  }
  return input->held.size();
}

int TerminalKeyboard::AwaitKey() {
  // Here the interrupt key is a key too; a signal, a wake-up of the wait or a late answer to
  // the cursor question is never taken as the key.
  raw_mode.interrupt_is_key.store(true);
  EnterRawMode(input->fd);
  for (;;) {
    size_t length = 0;
    ReportAhead ahead = CursorReportAhead(input->held, &length);
    if (ahead == ReportAhead::kWhole) {
      input->held.erase(0, length);
      continue;
    }
    if (ahead == ReportAhead::kNone && !input->held.empty()) break;
    if (EndingSignal() != 0) break;  // the run ends by the signal instead
    // What may be the start of an answer waits a moment for the rest; when none comes, it
    // was typed (Esc and what followed it).
    int got = ReadMoreInput(*input, ahead == ReportAhead::kPartial ? kCursorReportWait : -1,
                            WakeFor::kNewSignal);
    if (got == kNoByteYet) break;
    if (got == -1) break;
  }
  raw_mode.interrupt_is_key.store(false);
  if (input->held.empty()) return input->ended ? kEndOfInput : kInterrupted;
  if (EndingSignal() != 0) return kInterrupted;
  int key = static_cast<unsigned char>(input->held.front());
  input->held.erase(0, 1);
  return key;
}

void TerminalKeyboard::DiscardTyped() {
  input->held.clear();
  tcflush(input->fd, TCIFLUSH);
}

std::string ShownBytes(std::string_view text) {
  std::string shown(text);
  for (char& byte : shown) {
    unsigned char code = static_cast<unsigned char>(byte);
    if (code < 32 || code == 127) byte = ' ';
    if (code >= 128) byte = '?';
  }
  return shown;
}

TerminalDisplay::TerminalDisplay(Output* output, TerminalInput* report_input,
                                 TerminalLayout screen_layout, int rows)
    : out(output),
      terminal_out(output),
      reports(report_input),
      layout(screen_layout),
      terminal_rows(rows),
      cells(CellsOf(screen_layout, rows)),
      asks_cursor_place(!sequences.cursor_question.empty()) {}

void TerminalDisplay::Clear() {
  continued.store(false);  // all of it is drawn anew here
  WriteOut(*out, sequences.screen_colours);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, ScrollRegion(sequences, 1, kWindowRows));
  }
  WriteOut(*out, sequences.clear_screen);
  if (sequences.paints_blanks) {
    for (int painted = 1; painted <= cells.rows; ++painted) WriteOut(*out, PaintedRow(painted));
    WriteOut(*out, CursorTo(sequences, 1, 1));
  }
  ClearCells(cells);
  row = 1;
  column = 1;
}

void TerminalDisplay::Put(std::string_view text) {
  RedrawIfContinued();
  std::string shown = ShownBytes(text);
  WriteOut(*out, shown);
  PutCells(cells, shown);
  column += static_cast<int>(text.size());
}

void TerminalDisplay::NextRow(bool scrolls) {
  RedrawIfContinued();
  bool terminal_scrolls = false;
  if (layout == TerminalLayout::kWholeScreen && scrolls) {
    if (row != kWindowRows) {
      // From row 25 (where another program left the cursor) a line feed would not scroll
      // the text window: go to its last row first.
      WriteOut(*out, CursorTo(sequences, kWindowRows, 1));
      MoveCells(cells, kWindowRows, 1);
    }
    WriteOut(*out, row != kWindowRows ? std::string_view("\n") : out->line_end);
    terminal_scrolls = true;
  } else {
    WriteOut(*out, out->line_end);
    terminal_scrolls = cells.row == cells.scroll_bottom;
  }
  NextRowCells(cells);
  if (terminal_scrolls && sequences.paints_blanks) {
    WriteOut(*out, std::string(static_cast<size_t>(sequences.painted_columns), ' '));
    WriteOut(*out, "\r");
  }
  row = scrolls ? kWindowRows : row + 1;
  column = 1;
}

void TerminalDisplay::MoveCursor(int to_row, int to_column) {
  RedrawIfContinued();
  to_column = std::min(to_column, kScreenColumns);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, CursorTo(sequences, to_row, to_column));
    MoveCells(cells, to_row, to_column);
  } else {
    WriteOut(*out, CursorFromColumnOne(sequences, to_row - row, to_column - 1));
    MoveCells(cells, cells.row + to_row - row, to_column);
  }
  row = to_row;
  column = to_column;
}

void TerminalDisplay::ShowCursor(bool visible) {
  RedrawIfContinued();
  WriteOut(*out, visible ? sequences.show_cursor : sequences.hide_cursor);
  cells.cursor_shown = visible;
}

void TerminalDisplay::Beep() {
  WriteOut(*out, sequences.bell);
}

void TerminalDisplay::Flush() {
  RedrawIfContinued();
  FlushOut(*out);
}

void TerminalDisplay::Lend() {
  terminal_lent.store(true);
  WriteOut(*out, lend);
  FlushOut(*out);
  if (reports != nullptr) LeaveRawMode();
}

bool TerminalDisplay::TakeBack(int* to_row, int* to_column) {
  // From here a stop gives the terminal back and draws the screen again as at any other time.
  terminal_lent.store(false);
  // Stopped while the terminal was lent: where the cursor stands tells nothing about the
  // other program any more, and the whole screen is drawn again.
  bool redraw = continued_while_lent.exchange(false);
  if (redraw) continued.store(true);
  bool known = false;
  int at_row = 0;
  int at_column = 0;
  bool raw = reports != nullptr && EnterRawMode(reports->fd);
  if (raw) WriteOut(*out, sequences.keypad_on);
  if (raw && asks_cursor_place && layout == TerminalLayout::kWholeScreen && !BreakIsPending() &&
      out == terminal_out && !redraw) {
    bool stop_came = false;
    known = AskCursorPlace(*out, *reports, sequences.cursor_question, kCursorReportWait, &at_row,
                           &at_column, &stop_came);
    // A terminal that did not answer in time is not asked again: keltra trusts its own
    // screen from then on. After the stop key, which may have thrown the answer away, it is.
    if (!known && !BreakIsPending() && !stop_came) asks_cursor_place = false;
  }
  if (layout == TerminalLayout::kWholeScreen) {
    if (known && at_column > kScreenColumns) {
      // The other program wrote past column 80 of a wide terminal: go on on the next row.
      ++at_row;
      at_column = 1;
    }
    if (known && at_row > kScreenRows) {
      // It went below row 25 of a tall terminal: move everything up, so that its last row
      // is row 25 and nothing it wrote is overwritten.
      int bottom = std::max(terminal_rows, std::min(at_row, 9999));
      WriteOut(*out, CursorTo(sequences, bottom, 1));
      WriteOut(*out, std::string(static_cast<size_t>(at_row - kScreenRows), '\n'));
      ScrollCells(cells, at_row - kScreenRows);
      at_row = kScreenRows;
    }
    if (known) {
      WriteOut(*out, ScrollRegion(sequences, 1, kWindowRows));
      WriteOut(*out, CursorTo(sequences, at_row, at_column));
      MoveCells(cells, at_row, at_column);
    } else {
      // Setting the region moves the cursor home: it is kept where the other program left it.
      // Up one row and down again then takes a cursor left on row 25 into the text window
      // (the region stops the way down at row 24) and leaves one on rows 2 to 24 where it is,
      // so that row 25 stays blank also where the cursor place cannot be asked.
      WriteOut(*out, sequences.save_cursor + ScrollRegion(sequences, 1, kWindowRows) +
                         sequences.restore_cursor + CursorRowsBy(sequences, -1) +
                         CursorRowsBy(sequences, 1));
    }
  }
  WriteOut(*out, sequences.screen_colours);
  ShowCursor(false);
  if (!known) return false;
  row = *to_row = at_row;
  column = *to_column = at_column;
  return true;
}

void TerminalDisplay::RedrawIfContinued() {
  if (continued.exchange(false)) Redraw();
}

void TerminalDisplay::Redraw() {
  int columns = 0;
  int rows = 0;
  TerminalSize(terminal_out->fd, &columns, &rows);
  int rows_needed = layout == TerminalLayout::kWholeScreen ? kScreenRows : terminal_rows;
  if ((columns > 0 && columns < kScreenColumns) || (rows > 0 && rows < rows_needed)) {
    // Too small a window for the screen: it says so alone, and what keltra draws meanwhile
    // goes only to `cells`, to be drawn once the window is large enough again.
    out = terminal_out;
    std::string notice(kTooSmallNotice.substr(0, static_cast<size_t>(std::max(columns, 1))));
    WriteOut(*out, sequences.reset_attributes + sequences.full_region + sequences.clear_screen +
                       notice + sequences.hide_cursor);
    FlushOut(*out);
    out = &discarded;
    return;
  }
  out = terminal_out;
  WriteOut(*out, sequences.screen_colours);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, ScrollRegion(sequences, 1, kWindowRows));
  }
  WriteOut(*out, sequences.clear_screen);
  for (int drawn = 1; drawn <= cells.rows; ++drawn) {
    if (sequences.paints_blanks) WriteOut(*out, PaintedRow(drawn));
    std::string_view text = RowText(cells, drawn);
    if (text.empty()) continue;
    WriteOut(*out, CursorTo(sequences, drawn, 1));
    WriteOut(*out, text);
  }
  WriteOut(*out, CursorTo(sequences, cells.row, std::min(cells.column, kScreenColumns)));
  WriteOut(*out, cells.cursor_shown ? sequences.show_cursor : sequences.hide_cursor);
  if (reports != nullptr && raw_mode.raw.load()) WriteOut(*out, sequences.keypad_on);
}

int NonBlockingDescriptorOf(int fd) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

void TerminalSize(int fd, int* columns, int* rows) {
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) size = winsize{};
  *columns = size.ws_col;
  *rows = size.ws_row;
}

}  // namespace keltra::platform
