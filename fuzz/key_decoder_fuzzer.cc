// SPDX-License-Identifier: MIT

// Decodes arbitrary terminal bytes into keys and checks what the decoder promises, without
// knowing which bytes make which key: a whole key is 1 to all of the bytes, nothing but an
// ESC or a UTF-8 start waits for more, a decided key stays decided whatever comes after it,
// a plain byte is a key of its own, characters are the bytes they came from (a byte from 128
// up starts a character of at most four bytes), Ctrl+C is never swallowed, typed-ahead bytes
// decode as live ones do but for ESC and a byte, and the whole input splits into keys
// exactly, however the bytes arrive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/key_decoder.h"
#include "fuzz_check.h"

namespace keltra {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kCtrlC = '\x03';

bool Holds(std::string_view text, char byte) {
  return text.find(byte) != std::string_view::npos;
}

bool SameKey(const DecodedKey& a, const DecodedKey& b) {
  return a.complete == b.complete && a.key.name == b.key.name &&
         a.key.character == b.key.character && a.length == b.length;
}

bool IsCharacterByte(unsigned char code) {
  return (code >= 32 && code <= 126) || code >= 128;
}

// Decodes the first key of `bytes` and checks what holds for every single decoding.
DecodedKey DecodeAndCheck(std::string_view bytes, bool more_may_come) {
  const DecodedKey decoded = DecodeKey(bytes, more_may_come);
  if (bytes.empty()) {
    CHECK(!decoded.complete);
    return decoded;
  }
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (!decoded.complete) {
    // Only the start of a sequence or of a UTF-8 character waits, and only while more may
    // come.
    CHECK(more_may_come && (bytes[0] == kEsc || (first >= 0xc2 && first <= 0xf4)));
    return decoded;
  }
  CHECK(decoded.length >= 1 && decoded.length <= bytes.size());

  // A character carries the byte it came from, or for a UTF-8 character of two to four
  // bytes the code point where it fits in a byte, else '?'; every other key has none.
  if (decoded.key.name == KeyName::kCharacter && first == kEsc) {
    // A key of the numeric keypad in application mode: ESC O and one byte.
    CHECK(decoded.length == 3 && bytes[1] == 'O');
    CHECK(IsCharacterByte(static_cast<unsigned char>(decoded.key.character)));
  } else if (decoded.key.name == KeyName::kCharacter) {
    CHECK(IsCharacterByte(first));
    if (first < 0x80) CHECK(decoded.length == 1);
    CHECK(decoded.length <= 4);
    if (decoded.length == 1) {
      CHECK(decoded.key.character == bytes[0]);
    } else {
      CHECK(static_cast<unsigned char>(decoded.key.character) >= 0x80 ||
            decoded.key.character == '?');
    }
  } else {
    CHECK(decoded.key.character == 0);
  }
  if (first != kEsc && first < 0x80) {
    // A plain byte is a key by itself, the same key whatever follows it.
    const DecodedKey alone = DecodeKey(bytes.substr(0, 1), false);
    CHECK(decoded.length == 1 && SameKey(decoded, alone));
    CHECK(IsCharacterByte(first) == (decoded.key.name == KeyName::kCharacter));
  }
  // Ctrl+C stands alone as the break key, never inside a longer key.
  if (Holds(bytes.substr(0, decoded.length), kCtrlC)) {
    CHECK(decoded.length == 1 && decoded.key.name == KeyName::kBreak);
  }
  // ESC and an ordinary byte make an Alt combination of the two (of ESC and a whole UTF-8
  // character when that byte starts one).
  if (bytes.size() >= 2 && first == kEsc && !Holds("[O\x1b\x03", bytes[1])) {
    CHECK(decoded.key.name == KeyName::kAltCombination);
    CHECK(decoded.length == 2 || static_cast<unsigned char>(bytes[1]) >= 0x80);
  }
  // Typed ahead, the same bytes give the same key, except that ESC and a byte are two keys.
  const DecodedKey ahead = DecodeKey(bytes, more_may_come, Arrival::kTypedAhead);
  if (bytes.size() >= 2 && first == kEsc && !Holds("[O\x1b", bytes[1])) {
    CHECK(ahead.complete && ahead.key.name == KeyName::kEscape && ahead.length == 1);
  } else {
    CHECK(SameKey(ahead, decoded));
  }
  return decoded;
}

// Checks the first key of `bytes` against the keys of its prefixes: a key decided while
// more may come is the one decided when the rest is there, and the one decided when no more
// comes; a sequence left unfinished when no more comes is ignored whole.
void CheckPrefixes(std::string_view bytes) {
  const DecodedKey waiting = DecodeAndCheck(bytes, true);
  const DecodedKey decided = DecodeAndCheck(bytes, false);
  CHECK(decided.complete);
  if (waiting.complete) {
    CHECK(SameKey(waiting, decided));
  } else if (bytes.size() >= 2 && (bytes[1] == '[' || bytes[1] == 'O')) {
    CHECK(decided.key.name == KeyName::kIgnored && decided.length == bytes.size());
  }
  // The prefixes up to just past the key: the shorter ones may only ask for more or decide
  // the same key.
  const size_t longest = std::min(bytes.size() - 1, decided.length + 1);
  for (size_t size = 1; size <= longest; ++size) {
    const DecodedKey early = DecodeAndCheck(bytes.substr(0, size), true);
    CHECK(!early.complete || SameKey(early, decided));
    DecodeAndCheck(bytes.substr(0, size), false);
  }
}

// Splits `bytes` into keys the way input that has all arrived is read, checking each one.
std::vector<DecodedKey> KeysOfWholeInput(std::string_view bytes) {
  std::vector<DecodedKey> keys;
  size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    CheckPrefixes(rest);
    const DecodedKey decided = DecodeKey(rest, false);
    keys.push_back(decided);
    at += decided.length;
  }
  CHECK(at == bytes.size());
  return keys;
}

// Splits `bytes` into keys the way a terminal delivers them: in chunks of 1 to 8 bytes, more
// read whenever the decoder asks for it, and whatever is left decided once all has come.
std::vector<DecodedKey> KeysOfArrivingInput(std::string_view bytes, uint32_t seed) {
  std::vector<DecodedKey> keys;
  size_t at = 0;
  size_t arrived = 0;
  uint32_t state = seed;
  auto arrive_more = [&] {
    state = state * 1103515245u + 12345u;
    arrived = std::min(bytes.size(), arrived + 1 + (state >> 16) % 8);
  };
  while (at < bytes.size()) {
    if (arrived == at) {
      arrive_more();
    }
    const DecodedKey decoded =
        DecodeAndCheck(bytes.substr(at, arrived - at), arrived < bytes.size());
    if (!decoded.complete) {
      CHECK(arrived < bytes.size());
      arrive_more();
      continue;
    }
    keys.push_back(decoded);
    at += decoded.length;
  }
  return keys;
}

}  // namespace
}  // namespace keltra

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using keltra::DecodedKey;
  using keltra::KeyName;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  for (bool more_may_come : {false, true}) {
    const DecodedKey ctrl_c = keltra::DecodeAndCheck("\x03", more_may_come);
    CHECK(ctrl_c.complete && ctrl_c.key.name == KeyName::kBreak && ctrl_c.length == 1);
  }
  const DecodedKey lone_esc = keltra::DecodeAndCheck("\x1b", false);
  CHECK(lone_esc.complete && lone_esc.key.name == KeyName::kEscape && lone_esc.length == 1);

  const std::vector<DecodedKey> keys = keltra::KeysOfWholeInput(bytes);

  const uint32_t seed = static_cast<uint32_t>(size) * 31u + (size > 0 ? data[0] : 0u);
  const std::vector<DecodedKey> arriving = keltra::KeysOfArrivingInput(bytes, seed);
  CHECK(arriving.size() == keys.size());
  for (size_t i = 0; i < keys.size() && i < arriving.size(); ++i) {
    CHECK(keltra::SameKey(arriving[i], keys[i]));
  }
  return 0;
}
