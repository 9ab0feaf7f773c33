#include "platform/terminal_keys.h"

#include "platform/terminal_sequences.h"
#include "platform/terminfo.h"

namespace keltra::platform {

TerminalKeys ReadTerminalKeys(const char* term) {
  TerminalKeys keys;
  if (term == nullptr || *term == '\0') return keys;
  if (!LoadTerminfoEntry(term)) return keys;
  keys.known = true;
  struct Named {
    const char* name;
    std::string* bytes;
  } const named[] = {
      {"kcub1", &keys.left},       {"kcuf1", &keys.right},     {"kcuu1", &keys.up},
      {"kcud1", &keys.down},       {"khome", &keys.home},      {"kend", &keys.end},
      {"kfnd", &keys.find},        {"kslt", &keys.select},     {"kdch1", &keys.delete_key},
      {"kich1", &keys.insert},     {"kbs", &keys.backspace},   {"kpp", &keys.page_up},
      {"knp", &keys.page_down},    {"kLFT", &keys.shift_left}, {"kRIT", &keys.shift_right},
      {"kHOM", &keys.shift_home},  {"kEND", &keys.shift_end},  {"kLFT5", &keys.ctrl_left},
      {"kRIT5", &keys.ctrl_right}, {"kEND5", &keys.ctrl_end},  {"smkx", &keys.keypad_on},
      {"rmkx", &keys.keypad_off},
  };
  for (const Named& key : named) *key.bytes = WithoutPadding(TerminfoString(key.name));
  UnloadTerminfoEntry();  // the strings are copies
  return keys;
}

}  // namespace keltra::platform
