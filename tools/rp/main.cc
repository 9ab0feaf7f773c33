// SPDX-License-Identifier: MIT

// RP.COM: writes one new password and a carriage return and line feed to standard output.

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rp/password.h"

// RP.COM is started once for every password keltra makes, so its start-up is most of its
// time: it uses nothing from the C++ library and links against the C library alone.

namespace {

// Writes "RP.COM: <what>: <reason>" as one line to standard error.
void ReportFailure(const char* what, const char* reason) {
  char prefix[] = "RP.COM: ";
  char separator[] = ": ";
  char line_end[] = "\n";
  iovec pieces[] = {
      {prefix, sizeof prefix - 1},       {const_cast<char*>(what), std::strlen(what)},
      {separator, sizeof separator - 1}, {const_cast<char*>(reason), std::strlen(reason)},
      {line_end, sizeof line_end - 1},
  };
  ssize_t ignored = writev(STDERR_FILENO, pieces, sizeof pieces / sizeof pieces[0]);
  (void)ignored;
}

}  // namespace

int main() {
  // One getrandom call fetches the bytes for the whole password.
  rp::RandomBatch batch{rp::SystemRandomSource()};
  char password[rp::kPasswordLength];
  if (int error = rp::MakePassword(rp::BatchedSource(batch), password)) {
    ReportFailure("cannot read random bytes", std::strerror(error));
    return 1;
  }

  // The password and its line end go out in one write, so the capture file never holds half
  // of it.
  char line[rp::kPasswordLength + 2];
  std::memcpy(line, password, rp::kPasswordLength);
  line[rp::kPasswordLength] = '\r';
  line[rp::kPasswordLength + 1] = '\n';
  ssize_t written;
  do {
    written = write(STDOUT_FILENO, line, sizeof line);
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(sizeof line)) {
    ReportFailure("cannot write password", written < 0 ? std::strerror(errno) : "short write");
    return 1;
  }
  return 0;
}
