/*
 * One function-local static, made on first use and shared by every caller, passes text straight to
 * descriptor 2.
 */
#include "platform/standard_error.h"

#include "platform/write_all.h"

namespace keltra::platform {
namespace {

struct ProcessStandardError : StandardError {
  void Write(std::string_view text) override { WriteAll(2, text); }
};

}  // namespace

StandardError& RealStandardError() {
  static ProcessStandardError standard_error;
  return standard_error;
}

}  // namespace keltra::platform
