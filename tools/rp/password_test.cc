// SPDX-License-Identifier: MIT

#include "rp/password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rp {
namespace {

// A source that hands out the given bytes in order and then fails with `error_when_used_up`.
struct Script {
  std::vector<unsigned char> bytes;
  int error_when_used_up = EIO;
  size_t next = 0;
};

int ReadScript(void* context, unsigned char* out, size_t size) {
  Script* script = static_cast<Script*>(context);
  for (size_t i = 0; i < size; ++i) {
    if (script->next == script->bytes.size()) return script->error_when_used_up;
    out[i] = script->bytes[script->next++];
  }
  return 0;
}

RandomSource SourceOf(Script& script) {
  return RandomSource{ReadScript, &script};
}

// The bytes that draw exactly these characters (every index is below the rejection limit).
std::vector<unsigned char> BytesFor(const std::vector<std::string>& candidates) {
  std::vector<unsigned char> bytes;
  for (const std::string& candidate : candidates) {
    for (char c : candidate) {
      size_t index = kAlphabet.find(c);
      EXPECT_NE(index, std::string_view::npos) << c;
      bytes.push_back(static_cast<unsigned char>(index));
    }
  }
  return bytes;
}

bool HoldsEveryClass(std::string_view password) {
  auto has = [&](char first, char last) {
    return std::any_of(password.begin(), password.end(),
                       [&](char c) { return c >= first && c <= last; });
  };
  return has('a', 'z') && has('A', 'Z') && has('0', '9');
}

TEST(RpAlphabet, HoldsThePrintableCharactersExceptTheExcludedOnes) {
  const std::string_view excluded = " 0O1lI\",\\";
  for (int c = 0; c < 256; ++c) {
    bool printable = c >= 0x21 && c <= 0x7e;
    bool wanted = printable && excluded.find(static_cast<char>(c)) == std::string_view::npos;
    EXPECT_EQ(kAlphabet.find(static_cast<char>(c)) != std::string_view::npos, wanted)
        << "character " << c;
  }
  EXPECT_EQ(kAlphabet.size(), 86u);
  std::set<char> distinct(kAlphabet.begin(), kAlphabet.end());
  EXPECT_EQ(distinct.size(), kAlphabet.size());
}

TEST(RpDrawBelow, RejectsBytesThatWouldFavourLowIndices) {
  struct Case {
    unsigned bound;
    std::vector<unsigned char> bytes;
    unsigned index;
    size_t bytes_used;
  };
  const Case cases[] = {
      {86, {255, 5}, 5, 2},        // 255 would favour index 83
      {86, {172, 171}, 85, 2},     // 172 = 2 * 86 is the first rejected byte
      {86, {0}, 0, 1},             // lowest accepted byte
      {86, {171}, 85, 1},          // highest accepted byte
      {86, {200, 250, 86}, 0, 3},  // several rejections in a row
      {3, {255, 254}, 2, 2},       // 255 = 3 * 85 is rejected
      {256, {255}, 255, 1},        // every byte is fair
      {1, {255}, 0, 1},
  };
  for (const Case& c : cases) {
    Script script{c.bytes};
    unsigned index = 999;
    EXPECT_EQ(DrawBelow(SourceOf(script), c.bound, &index), 0) << c.bound;
    EXPECT_EQ(index, c.index) << c.bound;
    EXPECT_EQ(script.next, c.bytes_used) << c.bound;
  }
}

TEST(RpDrawBelow, FailsWithTheSourcesErrorOrOnABoundOutOfRange) {
  Script empty{{}, EAGAIN};
  unsigned index = 999;
  EXPECT_EQ(DrawBelow(SourceOf(empty), 86, &index), EAGAIN);

  Script only_rejected_bytes{{255, 172}, ENOSYS};
  EXPECT_EQ(DrawBelow(SourceOf(only_rejected_bytes), 86, &index), ENOSYS);
  EXPECT_EQ(index, 999u);

  Script fair{{7}};
  EXPECT_EQ(DrawBelow(SourceOf(fair), 0, &index), EINVAL);
  EXPECT_EQ(DrawBelow(SourceOf(fair), 257, &index), EINVAL);
  EXPECT_EQ(index, 999u);
}

TEST(RpMakePassword, DrawsWholeCandidatesUntilOneQualifies) {
  // The last candidate of each row is the first to hold all three classes and to begin with
  // a character a spreadsheet does not read as a formula.
  const std::vector<std::string> cases[] = {
      {"xY7!#~zz"},
      {"abcdefgh", "ABCD2345", "2345abcd", "xY7!#~zz"},  // no upper/digit, no lower, no upper
      {"aB!!!!!!", "]a[Z`9~^"},                          // no digit
      {"22222222", "~~~~~~~~", "zzzzzzAz", "9Qq@@@@@"},
      {"=aB3cdef", "+aB3cdef", "-aB3cdef", "@aB3cdef", "a=B3cdef"},  // formula starts
  };
  for (const std::vector<std::string>& candidates : cases) {
    Script script{BytesFor(candidates)};
    char password[kPasswordLength];
    ASSERT_EQ(MakePassword(SourceOf(script), password), 0);
    EXPECT_EQ(std::string(password, kPasswordLength), candidates.back());
    EXPECT_EQ(script.next, script.bytes.size());
  }
}

TEST(RpMakePassword, FailingSourceGivesItsErrorAndNoPassword) {
  struct Case {
    std::vector<unsigned char> bytes;
    int error;
  };
  const Case cases[] = {
      {{}, EIO},                              // fails at once
      {BytesFor({"xY7"}), EINTR},             // fails within the first candidate
      {BytesFor({"abcdefgh", "A"}), ENOSPC},  // fails after a rejected candidate
      {{255, 255, 255}, EAGAIN},              // fails after rejected bytes
  };
  for (const Case& c : cases) {
    Script script{c.bytes, c.error};
    char password[kPasswordLength];
    std::fill(std::begin(password), std::end(password), '"');
    EXPECT_EQ(MakePassword(SourceOf(script), password), c.error);
    EXPECT_EQ(std::string(password, kPasswordLength), std::string(kPasswordLength, '"'));
  }
}

// Counts the calls made to a script source.
struct CountedScript {
  Script script;
  int calls = 0;
};

int ReadCountedScript(void* context, unsigned char* out, size_t size) {
  CountedScript* counted = static_cast<CountedScript*>(context);
  ++counted->calls;
  return ReadScript(&counted->script, out, size);
}

// Reads `size` bytes from `batch` as a password draw would.
int ReadFrom(RandomBatch& batch, unsigned char* out, size_t size) {
  RandomSource source = BatchedSource(batch);
  return source.read(source.context, out, size);
}

std::vector<unsigned char> Counting(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i);
  return bytes;
}

TEST(RpBatchedSource, HandsOutTheSourcesBytesInOrderOneBatchPerCall) {
  const size_t kBatch = sizeof RandomBatch{}.bytes;
  struct Case {
    std::vector<size_t> requests;
    int calls;  // batches fetched from the underlying source
  };
  const Case cases[] = {
      {{1}, 1},
      {{kBatch}, 1},
      {{1, kBatch - 1}, 1},
      {{kBatch - 1, 2}, 2},  // the second request spans two batches
      {{kBatch + 1}, 2},
      {{3 * kBatch}, 3},
  };
  for (const Case& c : cases) {
    CountedScript counted{Script{Counting(4 * kBatch)}};
    RandomBatch batch{RandomSource{ReadCountedScript, &counted}};
    std::vector<unsigned char> handed_out;
    for (size_t request : c.requests) {
      std::vector<unsigned char> part(request);
      ASSERT_EQ(ReadFrom(batch, part.data(), part.size()), 0);
      handed_out.insert(handed_out.end(), part.begin(), part.end());
    }
    EXPECT_EQ(handed_out, Counting(handed_out.size())) << c.requests.size();
    EXPECT_EQ(counted.calls, c.calls) << c.requests.size();
  }
}

TEST(RpBatchedSource, PassesOnTheSourcesFailureAndTriesAgainNextTime) {
  CountedScript counted{Script{{}, EAGAIN}};
  RandomBatch batch{RandomSource{ReadCountedScript, &counted}};
  unsigned char byte = 0;
  EXPECT_EQ(ReadFrom(batch, &byte, 1), EAGAIN);
  counted.script = Script{Counting(sizeof batch.bytes)};
  EXPECT_EQ(ReadFrom(batch, &byte, 1), 0);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(counted.calls, 2);
}

TEST(RpMakePassword, ABatchedSourceDrawsTheSamePasswordAsItsSource) {
  // Two rejected candidates and several rejected bytes: more than one batch's worth is drawn.
  std::vector<unsigned char> bytes = BytesFor({"abcdefgh", "ABCD2345"});
  for (int i = 0; i < 60; ++i) bytes.push_back(200);
  std::vector<unsigned char> last = BytesFor({"xY7!#~zz"});
  bytes.insert(bytes.end(), last.begin(), last.end());

  Script direct{bytes};
  char expected[kPasswordLength];
  ASSERT_EQ(MakePassword(SourceOf(direct), expected), 0);

  CountedScript counted{Script{bytes}};
  counted.script.bytes.resize(bytes.size() + 64, 0);  // the last batch reaches beyond
  RandomBatch batch{RandomSource{ReadCountedScript, &counted}};
  char password[kPasswordLength];
  ASSERT_EQ(MakePassword(BatchedSource(batch), password), 0);
  EXPECT_EQ(std::string(password, kPasswordLength), std::string(expected, kPasswordLength));
  EXPECT_EQ(std::string(password, kPasswordLength), "xY7!#~zz");
  EXPECT_EQ(counted.calls, 2);
}

TEST(RpMakePassword, SystemPasswordsAreWellFormedAndDistinct) {
  const int kPasswords = 5000;
  // The system source as RP.COM draws from it: a batch at a time.
  RandomBatch batch{SystemRandomSource()};
  std::set<std::string> seen;
  for (int i = 0; i < kPasswords; ++i) {
    char password[kPasswordLength];
    ASSERT_EQ(MakePassword(BatchedSource(batch), password), 0);
    std::string text(password, kPasswordLength);
    for (char c : text) ASSERT_NE(kAlphabet.find(c), std::string_view::npos) << text;
    ASSERT_TRUE(HoldsEveryClass(text)) << text;
    ASSERT_EQ(kFormulaStarts.find(text[0]), std::string_view::npos) << text;
    seen.insert(text);
  }
  // Among 1.30e15 equally likely passwords, a repeat within 5000 has a chance of about 1e-8.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kPasswords));
}

TEST(RpDrawBelow, SystemDrawsAreUniformOverTheAlphabet) {
  const unsigned kBound = static_cast<unsigned>(kAlphabet.size());
  const int kPerIndex = 5000;
  std::vector<int> counts(kBound, 0);
  RandomBatch batch{SystemRandomSource()};
  for (unsigned i = 0; i < kBound * kPerIndex; ++i) {
    unsigned index;
    ASSERT_EQ(DrawBelow(BatchedSource(batch), kBound, &index), 0);
    ASSERT_LT(index, kBound);
    ++counts[index];
  }
  double chi_square = 0;
  for (int count : counts) {
    double difference = count - kPerIndex;
    chi_square += difference * difference / kPerIndex;
  }
  // 85 degrees of freedom: a fair source exceeds 170 with a chance of about 1.3e-7. Taking
  // bytes modulo 86 without rejection would give about 1100 here.
  EXPECT_LT(chi_square, 170.0);
}

// How many strings of `length` kAlphabet characters hold every class that `first` lacks, by
// inclusion-exclusion over the classes missing from them.
double Completions(char first, int length) {
  struct Class {
    bool (*holds)(char);
    int size;
  };
  const Class classes[] = {
      {[](char c) { return c >= 'a' && c <= 'z'; }, 25},
      {[](char c) { return c >= 'A' && c <= 'Z'; }, 24},
      {[](char c) { return c >= '0' && c <= '9'; }, 8},
  };
  double total = 0;
  for (int missing = 0; missing < 8; ++missing) {  // each bit: a needed class left out
    int left_out = 0;
    int sign = 1;
    bool possible = true;
    for (int i = 0; i < 3; ++i) {
      if (!(missing & (1 << i))) continue;
      if (classes[i].holds(first)) possible = false;  // not needed: nothing to leave out
      left_out += classes[i].size;
      sign = -sign;
    }
    if (possible)
      total += sign * std::pow(static_cast<double>(kAlphabet.size()) - left_out, length);
  }
  return total;
}

TEST(RpMakePassword, SystemPasswordsBeginWithEveryAllowedCharacterAsOftenAsTheyShould) {
  // Uniform over the qualifying passwords, a first character is as likely as the number of
  // ways the other 7 can complete it: a digit first leaves a lower- and an upper-case letter
  // to come, a punctuation mark all three classes. No password begins with a formula start.
  std::vector<char> allowed;
  double all_passwords = 0;
  for (char c : kAlphabet) {
    if (kFormulaStarts.find(c) != std::string_view::npos) continue;
    allowed.push_back(c);
    all_passwords += Completions(c, kPasswordLength - 1);
  }
  ASSERT_EQ(allowed.size(), 82u);
  EXPECT_DOUBLE_EQ(all_passwords, 1296974669491200.0);

  const int kPasswords = 400000;
  std::map<char, int> counts;
  RandomBatch batch{SystemRandomSource()};
  for (int i = 0; i < kPasswords; ++i) {
    char password[kPasswordLength];
    ASSERT_EQ(MakePassword(BatchedSource(batch), password), 0);
    ++counts[password[0]];
  }
  double chi_square = 0;
  for (char c : allowed) {
    double expected = kPasswords * Completions(c, kPasswordLength - 1) / all_passwords;
    double difference = counts[c] - expected;
    chi_square += difference * difference / expected;
    counts.erase(c);
  }
  EXPECT_TRUE(counts.empty()) << "a password began with " << counts.begin()->first;
  // 81 degrees of freedom: a fair draw exceeds 165 with a chance of about 1e-7. Drawing the
  // first character from the 82 alike, as if the classes did not matter, gives about 18000
  // here, and turning a formula start into another character about 50000.
  EXPECT_LT(chi_square, 165.0);
}

}  // namespace
}  // namespace rp
