// Decodes arbitrary terminal bytes into keys and checks the decoder's promises: without more
// to come every non-empty input gives a whole key of 1 to all its bytes, only an ESC or a
// UTF-8 start asks for more, plain bytes are the keys they name, a byte from 128 up starts a
// character key of at most four bytes, Ctrl+C is never swallowed, typed-ahead bytes decode
// as live ones do but for ESC and a byte, the whole input splits into keys exactly, and the
// keys do not depend on how the bytes arrive.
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

// The key a byte other than ESC stands for on its own.
Key KeyOfPlainByte(unsigned char code) {
  switch (code) {
    case 13:
    case 10:
      return Key{KeyName::kEnter, 0};
    case 127:
    case 8:
      return Key{KeyName::kBackspace, 0};
    case 9:
      return Key{KeyName::kTab, 0};
    case 3:
      return Key{KeyName::kBreak, 0};
  }
  if (code < 32) {
    return Key{KeyName::kIgnored, 0};
  }
  return Key{KeyName::kCharacter, static_cast<char>(code)};
}

// Decodes the first key of `bytes` and checks what holds for every decoding.
DecodedKey DecodeAndCheck(std::string_view bytes, bool more_may_come) {
  const DecodedKey decoded = DecodeKey(bytes, more_may_come);
  if (bytes.empty()) {
    CHECK(!decoded.complete);
    return decoded;
  }
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (!decoded.complete) {
    CHECK(more_may_come && (bytes[0] == kEsc || (first >= 0xc2 && first <= 0xf4)));
    return decoded;
  }
  CHECK(decoded.length >= 1 && decoded.length <= bytes.size());
  CHECK(decoded.key.name == KeyName::kCharacter || decoded.key.character == 0);

  if (first >= 0x80) {
    CHECK(decoded.key.name == KeyName::kCharacter && decoded.length <= 4);
    CHECK(decoded.length == 1 || static_cast<unsigned char>(decoded.key.character) >= 0x80 ||
          decoded.key.character == '?');
  } else if (bytes[0] != kEsc) {
    const Key expected = KeyOfPlainByte(first);
    CHECK(decoded.length == 1);
    CHECK(decoded.key.name == expected.name && decoded.key.character == expected.character);
  } else {
    CHECK(decoded.key.name != KeyName::kCharacter);
  }
  // Ctrl+C always stands alone as the break key, never inside a longer key.
  if (Holds(bytes.substr(0, decoded.length), kCtrlC)) {
    CHECK(decoded.length == 1 && decoded.key.name == KeyName::kBreak);
  }
  // ESC and an ordinary byte make an Alt combination.
  if (bytes.size() >= 2 && bytes[0] == kEsc && !Holds("[O\x1b\x03", bytes[1])) {
    CHECK(decoded.key.name == KeyName::kAltCombination);
    CHECK(decoded.length == 2 || static_cast<unsigned char>(bytes[1]) >= 0x80);
  }
  // Typed ahead, the same bytes give the same key, except that ESC and a byte are two keys.
  const DecodedKey ahead = DecodeKey(bytes, more_may_come, Arrival::kTypedAhead);
  if (bytes.size() >= 2 && bytes[0] == kEsc && !Holds("[O\x1b", bytes[1])) {
    CHECK(ahead.complete && ahead.key.name == KeyName::kEscape && ahead.length == 1);
  } else {
    CHECK(SameKey(ahead, decoded));
  }
  return decoded;
}

// Splits `bytes` into keys the way input that has all arrived is read, checking each one.
std::vector<DecodedKey> KeysOfWholeInput(std::string_view bytes) {
  std::vector<DecodedKey> keys;
  size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    const DecodedKey decided = DecodeAndCheck(rest, false);
    CHECK(decided.complete);
    // A key decided while more may come is the one decided without more.
    const DecodedKey waiting = DecodeAndCheck(rest, true);
    CHECK(!waiting.complete || SameKey(waiting, decided));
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
    keltra::DecodeAndCheck(bytes, more_may_come);
  }

  const std::vector<DecodedKey> keys = keltra::KeysOfWholeInput(bytes);
  size_t breaks = 0;
  for (const DecodedKey& key : keys) {
    breaks += key.key.name == KeyName::kBreak ? 1 : 0;
  }
  size_t ctrl_c_bytes = 0;
  for (char c : bytes) {
    ctrl_c_bytes += c == '\x03' ? 1 : 0;
  }
  CHECK(breaks == ctrl_c_bytes);

  const uint32_t seed = static_cast<uint32_t>(size) * 31u + (size > 0 ? data[0] : 0u);
  const std::vector<DecodedKey> arriving = keltra::KeysOfArrivingInput(bytes, seed);
  CHECK(arriving.size() == keys.size());
  for (size_t i = 0; i < keys.size() && i < arriving.size(); ++i) {
    CHECK(keltra::SameKey(arriving[i], keys[i]));
  }
  return 0;
}
