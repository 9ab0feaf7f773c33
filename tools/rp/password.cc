// SPDX-License-Identifier: MIT

#include "rp/password.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace rp {

static_assert(kAlphabet.size() <= 256, "DrawBelow draws one byte per index");

namespace {

bool IsLowerCase(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsUpperCase(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A password may begin with any character but one a spreadsheet reads as a formula, and holds
// every class.
bool Qualifies(const char (&candidate)[kPasswordLength]) {
  return kFormulaStarts.find(candidate[0]) == std::string_view::npos &&
         std::any_of(std::begin(candidate), std::end(candidate), IsLowerCase) &&
         std::any_of(std::begin(candidate), std::end(candidate), IsUpperCase) &&
         std::any_of(std::begin(candidate), std::end(candidate), IsDigit);
}

// Reads from getrandom until `size` bytes have come, going on after signals and short reads.
int ReadSystemRandom(void* /*context*/, unsigned char* out, size_t size) {
  while (size > 0) {
    ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    out += got;
    size -= static_cast<size_t>(got);
  }
  return 0;
}

int ReadBatch(void* context, unsigned char* out, size_t size) {
  RandomBatch& batch = *static_cast<RandomBatch*>(context);
  while (size > 0) {
    if (batch.next == sizeof batch.bytes) {
      if (int error = batch.source.read(batch.source.context, batch.bytes, sizeof batch.bytes))
        return error;
      batch.next = 0;
    }
    size_t taken = std::min(size, sizeof batch.bytes - batch.next);
    std::copy_n(batch.bytes + batch.next, taken, out);
    batch.next += taken;
    out += taken;
    size -= taken;
  }
  return 0;
}

}  // namespace

int DrawBelow(const RandomSource& source, unsigned bound, unsigned* index) {
  if (bound == 0 || bound > 256) return EINVAL;
  // Bytes from `limit` up would make the low indices more likely than the others.
  const unsigned limit = 256 - 256 % bound;
  for (;;) {
    unsigned char byte;
    if (int error = source.read(source.context, &byte, 1)) return error;
    if (byte < limit) {
      *index = byte % bound;
      return 0;
    }
  }
}

int MakePassword(const RandomSource& source, char (&password)[kPasswordLength]) {
  // A candidate that lacks a class or begins with a formula character is drawn again as a
  // whole rather than patched, so that every qualifying password stays equally likely.
  char candidate[kPasswordLength];
  do {
    for (char& c : candidate) {
      unsigned index;
      if (int error = DrawBelow(source, static_cast<unsigned>(kAlphabet.size()), &index))
        return error;
      c = kAlphabet[index];
    }
  } while (!Qualifies(candidate));
  std::copy(std::begin(candidate), std::end(candidate), password);
  return 0;
}

RandomSource SystemRandomSource() {
  return RandomSource{ReadSystemRandom, nullptr};
}

RandomSource BatchedSource(RandomBatch& batch) {
  return RandomSource{ReadBatch, &batch};
}

}  // namespace rp
