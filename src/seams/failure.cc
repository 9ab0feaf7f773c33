#include "seams/failure.h"

#include <utility>

namespace keltra {

std::string_view FailureMessage(int number) {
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
    default:
      return "Unprintable error";
  }
}

std::string FailureText(const RunTimeFailure& failure) {
  std::string text(FailureMessage(failure.number));
  if (!failure.detail.empty()) text += ": " + failure.detail;
  return text;
}

void RaiseFailure(int number, std::string detail) {
  throw RunTimeFailure{number, std::move(detail)};
}

}  // namespace keltra
