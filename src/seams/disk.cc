// SPDX-License-Identifier: MIT

#include "seams/disk.h"

namespace keltra {

std::string_view NameInMessages(std::string_view name) {
  // Only a leading prefix is dropped, so "other" passes through unchanged.
  if (name.starts_with(".\\")) name.remove_prefix(2);
  return name;
}

RunTimeFailure FileFailure(int number, std::string_view name, std::string_view reason,
                           bool refused) {
  std::string detail(NameInMessages(name));
  if (!reason.empty()) detail += std::string(refused ? " " : ": ") + std::string(reason);
  return RunTimeFailure{number, std::move(detail)};
}

}  // namespace keltra
