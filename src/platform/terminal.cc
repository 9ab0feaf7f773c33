#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/signals.h"
#include "platform/write_all.h"

namespace keltra::platform {
namespace {

// The terminal's settings as they were found, and whether raw mode is on. Kept for the
// whole run in one place, so that a signal handler can give them back.
struct RawModeState {
  int fd = -1;
  termios saved = {};
  bool have_saved = false;
  std::atomic<bool> raw{false};
};

RawModeState raw_mode;
std::atomic<int> drawn_on_fd{-1};
// What the screen has set on the terminal, for the stop key to give back and take again.
std::atomic<bool> window_region_set{false};
std::atomic<bool> cursor_hidden{false};
std::atomic<bool> terminal_lent{false};

// Light grey on black, the colours of the text screen.
constexpr std::string_view kScreenColours = "\x1b[0;37;40m";
// The text window: rows 1 to 24 scroll, row 25 never does.
constexpr std::string_view kTextWindowRegion = "\x1b[1;24r";
// The same, with the cursor kept where it stands (setting a region moves it home).
constexpr std::string_view kTextWindowKeepingCursor =
    "\x1b"
    "7\x1b[1;24r\x1b"
    "8";
// The full scroll region (which moves the cursor home, so the cursor is saved around it),
// colours reset and the cursor shown.
constexpr std::string_view kGiveBack =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m\x1b[?25h";

constexpr int kCursorReportWait = 200;  // milliseconds

long MillisecondsNow() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1'000'000L;
}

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

std::string CursorPosition(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

bool EnterRawMode(int fd) {
  if (!raw_mode.have_saved) {
    if (tcgetattr(fd, &raw_mode.saved) != 0) return false;
    raw_mode.fd = fd;
    raw_mode.have_saved = true;
  }
  termios raw = raw_mode.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(raw_mode.fd, TCSANOW, &raw) != 0) return false;
  raw_mode.raw.store(true);
  return true;
}

void LeaveRawMode() {
  if (raw_mode.raw.exchange(false)) tcsetattr(raw_mode.fd, TCSANOW, &raw_mode.saved);
}

void NoteScreenDrawnOn(int fd) {
  drawn_on_fd.store(fd);
}

void RestoreTerminalNow() {
  int fd = drawn_on_fd.exchange(-1);
  if (fd >= 0) WriteAll(fd, kGiveBack);
  LeaveRawMode();
}

namespace {

// Ctrl+Z: the terminal is given back before the program stops, and taken again when it goes
// on (while the generator has it, it is left alone). What the shell wrote meanwhile stays
// on the screen; the text goes on where the cursor then stands.
void OnStopKey(int) {
  int saved_errno = errno;
  int fd = drawn_on_fd.load();
  bool take_again = !terminal_lent.load();
  bool was_raw = raw_mode.raw.load();
  if (take_again && fd >= 0) WriteAll(fd, kGiveBack);
  if (take_again) LeaveRawMode();
  RaiseWithDefaultHandling(SIGTSTP);  // stops here until continued
  TakeSignal(SIGTSTP, OnStopKey);
  if (take_again && was_raw) EnterRawMode(raw_mode.fd);
  if (take_again && fd >= 0) {
    if (window_region_set.load()) WriteAll(fd, kTextWindowKeepingCursor);
    WriteAll(fd, kScreenColours);
    if (cursor_hidden.load()) WriteAll(fd, "\x1b[?25l");
  }
  errno = saved_errno;
}

}  // namespace

void TakeStopKey() {
  TakeSignal(SIGTSTP, OnStopKey);
}

void EndTerminal(Output& out) {
  FlushOut(out);
  RestoreTerminalNow();
}

int ReadMoreInput(TerminalInput& input, int milliseconds) {
  if (input.ended) return -1;
  pollfd wanted = {input.fd, POLLIN, 0};
  int ready = poll(&wanted, 1, milliseconds);
  if (ready < 0) return errno == EINTR ? kInterrupted : -1;
  if (ready == 0) return kNoByteYet;
  char bytes[64];
  ssize_t got = read(input.fd, bytes, sizeof bytes);
  if (got > 0) {
    input.held.append(bytes, static_cast<size_t>(got));
    return 1;
  }
  if (got < 0 && errno == EINTR) return kInterrupted;
  if (got < 0 && errno == EAGAIN) return kNoByteYet;
  input.ended = true;
  return -1;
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

bool AskCursorPlace(Output& out, TerminalInput& input, int milliseconds, int* row, int* column) {
  WriteOut(out, "\x1b[6n");
  FlushOut(out);
  long deadline = MillisecondsNow() + milliseconds;
  for (;;) {
    CursorReport report = FindCursorReport(input.held);
    if (report.found) {
      input.held.erase(report.start, report.length);
      *row = report.row;
      *column = report.column;
      return true;
    }
    long left = deadline - MillisecondsNow();
    if (left <= 0) return false;
    int got = ReadMoreInput(input, static_cast<int>(left));
    if (got == kNoByteYet || got == -1) return false;
    // A signal only shortens the wait; the run looks at the break request afterwards.
  }
}

int TerminalKeyboard::ReadByteWithin(int milliseconds) {
  if (input->held.empty()) {
    int got = ReadMoreInput(*input, milliseconds);
    if (got != 1) return got;
  }
  unsigned char byte = static_cast<unsigned char>(input->held.front());
  input->held.erase(0, 1);
  return byte;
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

std::string RelativeMove(int from_row, int to_row, int to_column) {
  std::string move = "\r";
  if (to_row < from_row) move += "\x1b[" + std::to_string(from_row - to_row) + "A";
  if (to_row > from_row) move += "\x1b[" + std::to_string(to_row - from_row) + "B";
  if (to_column > 1) move += "\x1b[" + std::to_string(to_column - 1) + "C";
  return move;
}

void TerminalDisplay::Clear() {
  WriteOut(*out, kScreenColours);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, kTextWindowRegion);
    window_region_set.store(true);
  }
  WriteOut(*out, "\x1b[H\x1b[2J");
  row = 1;
  column = 1;
}

void TerminalDisplay::Put(std::string_view text) {
  WriteOut(*out, ShownBytes(text));
  column += static_cast<int>(text.size());
}

void TerminalDisplay::NextRow(bool scrolls) {
  if (layout == TerminalLayout::kWholeScreen && scrolls && row != kWindowRows) {
    // From row 25 (where another program left the cursor) a line feed would not scroll the
    // text window: go to its last row first.
    WriteOut(*out, CursorPosition(kWindowRows, 1));
    WriteOut(*out, "\n");
  } else {
    WriteOut(*out, "\r\n");
  }
  row = scrolls ? kWindowRows : row + 1;
  column = 1;
}

void TerminalDisplay::MoveCursor(int to_row, int to_column) {
  to_column = std::min(to_column, kScreenColumns);
  if (layout == TerminalLayout::kWholeScreen) {
    WriteOut(*out, CursorPosition(to_row, to_column));
  } else {
    WriteOut(*out, RelativeMove(row, to_row, to_column));
  }
  row = to_row;
  column = to_column;
}

void TerminalDisplay::ShowCursor(bool visible) {
  WriteOut(*out, visible ? "\x1b[?25h" : "\x1b[?25l");
  cursor_hidden.store(!visible);
}

void TerminalDisplay::Beep() {
  WriteOut(*out, "\a");
}

void TerminalDisplay::Flush() {
  FlushOut(*out);
}

void TerminalDisplay::Lend() {
  terminal_lent.store(true);
  WriteOut(*out, kGiveBack);
  FlushOut(*out);
  if (reports != nullptr) LeaveRawMode();
}

bool TerminalDisplay::TakeBack(int* to_row, int* to_column) {
  bool known = false;
  int at_row = 0;
  int at_column = 0;
  if (reports != nullptr && EnterRawMode(reports->fd) && layout == TerminalLayout::kWholeScreen) {
    known = AskCursorPlace(*out, *reports, kCursorReportWait, &at_row, &at_column);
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
      WriteOut(*out, CursorPosition(bottom, 1));
      WriteOut(*out, std::string(static_cast<size_t>(at_row - kScreenRows), '\n'));
      at_row = kScreenRows;
    }
    if (known) {
      WriteOut(*out, kTextWindowRegion);
      WriteOut(*out, CursorPosition(at_row, at_column));
    } else {
      WriteOut(*out, kTextWindowKeepingCursor);
    }
  }
  WriteOut(*out, kScreenColours);
  ShowCursor(false);
  terminal_lent.store(false);
  if (!known) return false;
  row = *to_row = at_row;
  column = *to_column = at_column;
  return true;
}

void TerminalSize(int fd, int* columns, int* rows) {
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) size = winsize{};
  *columns = size.ws_col;
  *rows = size.ws_row;
}

}  // namespace keltra::platform
