#pragma once

// How much slower this build runs the suite's own code: AddressSanitizer
// checks every access, about five times the work. Time bounds meant to
// catch a pass that goes quadratic scale with it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kBuildSlowdown = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int kBuildSlowdown = 5;
#else
inline constexpr int kBuildSlowdown = 1;
#endif
#else
inline constexpr int kBuildSlowdown = 1;
#endif
