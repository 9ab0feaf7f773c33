// SPDX-License-Identifier: MIT

#pragma once

#include <string>
#include <string_view>

namespace keltra {

// The run-time failures the program can meet, by their fixed numbers. Each has its message in
// failure.cc, whose switch over them stops the build when a number has none.
enum FailureNumber : int {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  // The generator left nothing that can stand as a password in the list file.
  kNoUsablePassword = 200,
};

// A run-time failure, raised where it happens and handled in one place for the whole run.
// It is also what every seam answers when one of its steps fails: the disk, the command
// interpreter, the keyboard and the display hand their faults up in this one shape, number 0
// when nothing failed, and the caller raises it (RaiseIfFailed).
struct RunTimeFailure {
  int number = 0;
  // What failed and why, in the system's words, for standard error: "PWord.dbf: Permission
  // denied", "PWTemp.txt is a symbolic link". Empty when the message says all there is.
  std::string detail;

  bool operator==(const RunTimeFailure&) const = default;
};

// The failure's fixed message; "Unprintable error" for a number that has none.
std::string_view FailureMessage(int number);

// The failure as standard error tells it: its message, then ": " and the detail, if any.
std::string FailureText(const RunTimeFailure& failure);

[[noreturn]] void RaiseFailure(int number, std::string detail = {});

// Raises `failure` unless its number is 0.
void RaiseIfFailed(RunTimeFailure failure);

}  // namespace keltra
