// RP.COM: writes one new password and a carriage return and line feed to standard output.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "rp/password.h"

namespace {

// Writes "RP.COM: <what>: <reason>" as one line to standard error.
void ReportFailure(const char* what, const char* reason) {
  std::string message = std::string("RP.COM: ") + what + ": " + reason + "\n";
  ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
}

}  // namespace

int main() {
  char password[rp::kPasswordLength];
  if (int error = rp::MakePassword(rp::SystemRandomSource(), password)) {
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
