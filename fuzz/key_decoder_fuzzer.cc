// Decodes arbitrary terminal bytes into keys and checks what the decoder promises, without
// knowing which bytes make which key: a whole key is 1 to all of the bytes, nothing but an
// ESC start waits for more, a decided key stays decided whatever comes after it, a plain
// byte is a key of its own, characters are the bytes they came from, Ctrl+C is never
// swallowed, and the whole input splits into keys exactly, however the bytes arrive.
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
  if (!decoded.complete) {
    // Only the start of a sequence waits, and only while more may come.
    CHECK(more_may_come && bytes[0] == kEsc);
    return decoded;
  }
  CHECK(decoded.length >= 1 && decoded.length <= bytes.size());

  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  // A character is one plain byte and carries it; every other key has no character.
  if (decoded.key.name == KeyName::kCharacter) {
    CHECK(decoded.length == 1 && IsCharacterByte(first));
    CHECK(decoded.key.character == bytes[0]);
  } else {
    CHECK(decoded.key.character == 0);
  }
  if (first != kEsc) {
    // A plain byte is a key by itself, the same key whatever follows it.
    const DecodedKey alone = DecodeKey(bytes.substr(0, 1), false);
    CHECK(decoded.length == 1 && SameKey(decoded, alone));
    CHECK(IsCharacterByte(first) == (decoded.key.name == KeyName::kCharacter));
  }
  // Ctrl+C stands alone as the break key, never inside a longer key.
  if (bytes.substr(0, decoded.length).find(kCtrlC) != std::string_view::npos) {
    CHECK(decoded.length == 1 && decoded.key.name == KeyName::kBreak);
  }
  // ESC and an ordinary byte make an Alt combination of the two.
  if (bytes.size() >= 2 && first == kEsc &&
      std::string_view("[O\x1b\x03").find(bytes[1]) == std::string_view::npos) {
    CHECK(decoded.key.name == KeyName::kAltCombination && decoded.length == 2);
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
