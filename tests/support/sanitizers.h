// RG_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer, from gcc or clang (which does not
// define gcc's macro).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define RG_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RG_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef RG_ADDRESS_SANITIZER
#define RG_ADDRESS_SANITIZER 0
#endif
