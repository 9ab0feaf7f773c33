// SPDX-License-Identifier: MIT

#include "platform/terminal_keys.h"

#include "platform/terminal_sequences.h"
#include "platform/terminfo.h"

namespace keltra::platform {
namespace {

// Turns terminfo capability names into the editor's keys. Several names may lead to one key:
// khome, kfnd and kHOM all give kHome. KeyCapabilities hands out these rows and KeysOfLoadedEntry
// walks them in the same order, so an index into one result fits the other.
constexpr KeyCapability kKeyCapabilities[] = {
    {"kcub1", KeyName::kLeft},      {"kcuf1", KeyName::kRight},   {"kcuu1", KeyName::kUp},
    {"kcud1", KeyName::kDown},      {"khome", KeyName::kHome},    {"kend", KeyName::kEnd},
    {"kfnd", KeyName::kHome},       {"kslt", KeyName::kEnd},      {"kdch1", KeyName::kDelete},
    {"kich1", KeyName::kInsert},    {"kbs", KeyName::kBackspace}, {"kpp", KeyName::kPageUp},
    {"knp", KeyName::kPageDown},    {"kLFT", KeyName::kLeft},     {"kRIT", KeyName::kRight},
    {"kHOM", KeyName::kHome},       {"kEND", KeyName::kEnd},      {"kLFT5", KeyName::kCtrlLeft},
    {"kRIT5", KeyName::kCtrlRight}, {"kEND5", KeyName::kCtrlEnd},
};

}  // namespace

std::span<const KeyCapability> KeyCapabilities() {
  return kKeyCapabilities;
}

// Reads whichever entry is loaded at the time of the call, so ReadTerminalEntry calls it while its
// LoadedTerminfoEntry is alive.
KeyTable KeysOfLoadedEntry() {
  KeyTable keys;
  for (const KeyCapability& row : kKeyCapabilities) {
    keys.push_back({WithoutPadding(TerminfoString(row.capability)), row.name});
  }
  return keys;
}

}  // namespace keltra::platform
