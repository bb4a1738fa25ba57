#pragma once

// SUITE_ASAN is defined in builds with AddressSanitizer, under GCC's and
// Clang's spellings alike: such builds leave out what the sanitizer refuses
// or cannot measure.
#if defined(__SANITIZE_ADDRESS__)
#define SUITE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SUITE_ASAN 1
#endif
#endif
