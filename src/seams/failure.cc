// SPDX-License-Identifier: MIT

#include "seams/failure.h"

#include <utility>

namespace keltra {
namespace {

// Every number FailureNumber declares has its case here: the switch has no default, so a
// number added without its message stops the build (a missing case is an error in this file
// whatever the build's warning options).
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
std::string_view DeclaredMessage(FailureNumber number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kOutOfMemory:
      return "Out of memory";
    case kDeviceTimeout:
      return "Device timeout";
    case kDeviceFault:
      return "Device fault";
    case kFileNotFound:
      return "File not found";
    case kFileAlreadyOpen:
      return "File already open";
    case kDeviceIoError:
      return "Device I/O error";
    case kDiskFull:
      return "Disk full";
    case kInputPastEndOfFile:
      return "Input past end of file";
    case kTooManyFiles:
      return "Too many files";
    case kDeviceUnavailable:
      return "Device unavailable";
    case kPermissionDenied:
      return "Permission denied";
    case kDiskNotReady:
      return "Disk not ready";
    case kDiskMediaError:
      return "Disk-media error";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
    case kNoUsablePassword:
      return "No usable password from RP.COM";
  }
  return {};
}
#pragma GCC diagnostic pop

}  // namespace

std::string_view FailureMessage(int number) {
  std::string_view message = DeclaredMessage(static_cast<FailureNumber>(number));
  return message.empty() ? "Unprintable error" : message;
}

std::string FailureText(const RunTimeFailure& failure) {
  std::string text(FailureMessage(failure.number));
  if (!failure.detail.empty()) text += ": " + failure.detail;
  return text;
}

void RaiseFailure(int number, std::string detail) {
  throw RunTimeFailure{number, std::move(detail)};
}

void RaiseIfFailed(RunTimeFailure failure) {
  if (failure.number != 0) throw std::move(failure);
}

}  // namespace keltra
