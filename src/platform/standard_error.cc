#include "platform/standard_error.h"

#include <errno.h>
#include <unistd.h>

namespace keltra::platform {

void SayOnStandardError(std::string_view text) {
  while (!text.empty()) {
    ssize_t put = write(2, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<size_t>(put));
  }
}

}  // namespace keltra::platform
