// SPDX-License-Identifier: MIT

#include "common/typed_byte.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/test_fakes.h"
#include "seams/break_request.h"
#include "seams/failure.h"

namespace keltra {
namespace {

// A keyboard that answers each read with the next of `answers` (bytes or the seam's
// sentinels), and keeps how each read was asked for: kPlainRead for ReadByte, else the wait
// given to ReadByteWithin.
constexpr int kPlainRead = -100;

// Notes each read before answering it, so plain and timed reads can be told apart and counted.
// Once the script runs out it reports the end of input, so a read too many ends the call instead
// of looping.
struct ScriptedKeyboard : Keyboard {
  std::vector<int> answers;
  size_t next = 0;
  std::vector<int> waits;
  bool IsTerminal() override { return true; }
  int ReadByte() override {
    waits.push_back(kPlainRead);
    return Answer();
  }
  int ReadByteWithin(int milliseconds) override {
    waits.push_back(milliseconds);
    return Answer();
  }
  void DiscardTyped() override {}
  // Fixed number and detail, which the fault cases compare in full.
  RunTimeFailure TakeFailure() override {
    return {kDeviceIoError, "standard input: Is a directory"};
  }
  int Answer() { return next < answers.size() ? answers[next++] : kEndOfInput; }
};

// kByte stands for any normal return, the sentinels kEndOfInput and kNoByteYet included; the other
// three are exceptions.
enum class Outcome { kByte, kBreak, kPastEndOfFile, kFault };

TEST(ReadTypedByteTest, SignalsBreakAndTheEndOfInput) {
  struct Case {
    const char* what;
    std::vector<int> answers;
    // The break is requested before the read starts, so a case with a byte waiting shows that the
    // byte is still returned first.
    bool break_set;
    // -1 has to lead to ReadByte, and 25 to ReadByteWithin with 25.
    int milliseconds;
    AtEndOfInput at_end;
    Outcome outcome;
    int returned;            // for kByte
    // One entry for each read: two signals and then 'b' make three plain reads, while {25, 25}
    // means the retry was given the whole wait again.
    std::vector<int> waits;  // how the keyboard was read
  } cases[] = {
      {"a byte", {'a'}, false, -1, AtEndOfInput::kRaise, Outcome::kByte, 'a', {kPlainRead}},
      {"byte 255 is a byte",
       {255},
       false,
       -1,
       AtEndOfInput::kRaise,
       Outcome::kByte,
       255,
       {kPlainRead}},
      {"a signal without a break: the wait goes on",
       {kInterrupted, kInterrupted, 'b'},
       false,
       -1,
       AtEndOfInput::kRaise,
       Outcome::kByte,
       'b',
       {kPlainRead, kPlainRead, kPlainRead}},
      {"a signal with the break set",
       {kInterrupted, 'b'},
       true,
       -1,
       AtEndOfInput::kRaise,
       Outcome::kBreak,
       0,
       {kPlainRead}},
      {"a byte typed is taken before the break is looked at",
       {'c'},
       true,
       -1,
       AtEndOfInput::kRaise,
       Outcome::kByte,
       'c',
       {kPlainRead}},
      {"the end of input",
       {kEndOfInput},
       false,
       -1,
       AtEndOfInput::kRaise,
       Outcome::kPastEndOfFile,
       0,
       {kPlainRead}},
      {"a break that came first wins over the end",
       {kEndOfInput},
       true,
       -1,
       AtEndOfInput::kRaise,
       Outcome::kBreak,
       0,
       {kPlainRead}},
      {"the end returned, the break left for the next read",
       {kEndOfInput},
       true,
       25,
       AtEndOfInput::kReturn,
       Outcome::kByte,
       kEndOfInput,
       {25}},
      {"nothing in time",
       {kNoByteYet},
       false,
       25,
       AtEndOfInput::kRaise,
       Outcome::kByte,
       kNoByteYet,
       {25}},
      {"a signal within a limited wait",
       {kInterrupted, 'd'},
       false,
       25,
       AtEndOfInput::kReturn,
       Outcome::kByte,
       'd',
       {25, 25}},
      {"a fault is raised as the keyboard tells it",
       {kInputFault},
       false,
       -1,
       AtEndOfInput::kRaise,
       Outcome::kFault,
       0,
       {kPlainRead}},
      {"a fault is raised also where the end is returned",
       {kInputFault},
       true,
       25,
       AtEndOfInput::kReturn,
       Outcome::kFault,
       0,
       {25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The break request outlives a case: one left pending, as after the returned end of input,
    // would otherwise reach the next.
    ResetBreakRequest();
    if (c.break_set) RequestBreak();
    // A new keyboard for each case starts its script at the first answer and its list of waits
    // empty.
    ScriptedKeyboard keyboard;
    keyboard.answers = c.answers;
    switch (c.outcome) {
      case Outcome::kByte:
        EXPECT_EQ(ReadTypedByte(keyboard, c.milliseconds, c.at_end), c.returned);
        break;
      case Outcome::kBreak:
        EXPECT_THROW(ReadTypedByte(keyboard, c.milliseconds, c.at_end), BreakRequest);
        break;
      case Outcome::kPastEndOfFile:
        // The whole failure is compared, so the end of input has to come with an empty detail.
        EXPECT_EQ(RaisedFailure([&] { ReadTypedByte(keyboard, c.milliseconds, c.at_end); }),
                  (RunTimeFailure{kInputPastEndOfFile, ""}));
        break;
      case Outcome::kFault:
        EXPECT_EQ(RaisedFailure([&] { ReadTypedByte(keyboard, c.milliseconds, c.at_end); }),
                  (RunTimeFailure{kDeviceIoError, "standard input: Is a directory"}));
        break;
    }
    // Checked after thrown outcomes too: a read made after the break or the fault would add an
    // entry.
    EXPECT_EQ(keyboard.waits, c.waits);
  }
  // Leaves no break pending for tests that run later in the same process.
  ResetBreakRequest();
}

}  // namespace
}  // namespace keltra
