// SPDX-License-Identifier: MIT

// The check the fuzz targets use: a broken rule names itself on standard error and stops
// the run, so the fuzzer keeps the input that broke it.
#ifndef KELTRA_FUZZ_FUZZ_CHECK_H_
#define KELTRA_FUZZ_FUZZ_CHECK_H_

#include <cstdio>

#define CHECK(condition)                                                           \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                            \
    }                                                                              \
  } while (false)

#endif  // KELTRA_FUZZ_FUZZ_CHECK_H_
