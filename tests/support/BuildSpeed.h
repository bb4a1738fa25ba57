#pragma once

#include "platform/core/AddressSanitizer.h"

// How much slower this build runs the suite's own code: AddressSanitizer
// checks every access, about five times the work. Time bounds meant to
// catch a pass that goes quadratic scale with it.
#if defined(SUITE_ASAN)
inline constexpr int kBuildSlowdown = 5;
#else
inline constexpr int kBuildSlowdown = 1;
#endif
