// SPDX-License-Identifier: MIT

#ifndef RP_PASSWORD_H_
#define RP_PASSWORD_H_

#include <cstddef>
#include <string_view>

namespace rp {

// Every password has exactly the 8 characters that keltra keeps of it.
inline constexpr size_t kPasswordLength = 8;

// The characters passwords are made of: printable ASCII without the look-alikes 0 O 1 l I,
// without the blank, double quote and comma (which would split or quote the item keltra reads
// back) and without the backslash. That is 25 lower-case letters, 24 upper-case letters, the
// digits 2-9 and 29 punctuation marks: 86 characters.
//
// Every password holds a lower-case letter, an upper-case letter and a digit, and begins with
// none of kFormulaStarts. By inclusion-exclusion there are
// 82*86^7 - 57*61^7 - 58*62^7 - 74*78^7 + 33*37^7 + 49*53^7 + 50*54^7 - 25*29^7 =
// 1,296,974,669,491,200 such passwords (45.5% of the 82*86^7 strings with an allowed first
// character), each equally likely: 50.20 bits of entropy per password.
inline constexpr std::string_view kAlphabet =
    "abcdefghijkmnopqrstuvwxyz"
    "ABCDEFGHJKLMNPQRSTUVWXYZ"
    "23456789"
    "!#$%&'()*+-./:;<=>?@[]^_`{|}~";

// A spreadsheet opening the list file takes a field that begins with one of these as a
// formula, so no password begins with one.
inline constexpr std::string_view kFormulaStarts = "=+-@";

// Fills `out` with `size` random bytes; returns 0 or an errno value.
using RandomBytes = int (*)(void* context, unsigned char* out, size_t size);

// Where random bytes come from: `read` is called with `context`.
struct RandomSource {
  RandomBytes read;
  void* context;
};

// Draws an index below `bound` (1 to 256) with every value equally likely, drawing bytes until
// one falls below the largest multiple of `bound` not above 256. Returns 0, the source's errno,
// or EINVAL for a bound out of range.
int DrawBelow(const RandomSource& source, unsigned bound, unsigned* index);

// Makes a password of kAlphabet characters holding a lower-case letter, an upper-case letter and
// a digit and not beginning with one of kFormulaStarts, uniform over all such passwords. Returns 0,
// or the source's errno and leaves `password` untouched.
int MakePassword(const RandomSource& source, char (&password)[kPasswordLength]);

// The system's cryptographic random source (getrandom), which fails only when the system does.
RandomSource SystemRandomSource();

// Bytes fetched from `source` a batch at a time and handed out in the order they came. A
// password needs about 28 bytes on average, so one batch nearly always serves a whole run.
struct RandomBatch {
  RandomSource source;
  unsigned char bytes[64] = {};
  size_t next = sizeof bytes;  // every byte handed out: the next request fetches a new batch
};

// A source that hands out `batch`'s bytes, fetching the next batch with one call to
// `batch.source` whenever the current one is used up. Its failures are passed on.
RandomSource BatchedSource(RandomBatch& batch);

}  // namespace rp

#endif  // RP_PASSWORD_H_
