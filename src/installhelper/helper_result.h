// The one record Vantrix and Tolmark64 share: Tolmark64 writes it into a
// named block of shared memory, Vantrix reads it after Tolmark64 has
// exited. Both programs include this header, so its layout is pinned here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Both sides create-or-open the block under this name; no namespace
// prefix, so it lives in the logged-on user's session.
inline constexpr std::string_view kHelperBlockName = "UmluqhTlfgiszjhJztoild55_ychr3@01";
inline constexpr size_t kHelperMessageSize = 261;

#pragma pack(push, 1)
struct HelperResult {
  uint32_t ErrorCode;                      // little-endian; 0 unless an install call failed
  char Message[kHelperMessageSize];        // single-byte text, NUL-terminated only when shorter
  uint8_t Reserved[3];                     // zero in a new block; [0] = 1: the install needs a restart
};
#pragma pack(pop)

static_assert(sizeof(HelperResult) == 268, "HelperResult is 268 bytes");
static_assert(offsetof(HelperResult, ErrorCode) == 0);
static_assert(offsetof(HelperResult, Message) == 4);
static_assert(offsetof(HelperResult, Reserved) == 265);

inline constexpr size_t kHelperBlockSize = sizeof(HelperResult);
// Byte 265: set by helpers that report a pending restart; older readers
// never look at it, older helpers leave it zero.
inline constexpr size_t kHelperRestartByte = 0;

// The message up to its first NUL, at most the whole field.
inline std::string HelperMessageText(const HelperResult& r) {
  size_t n = 0;
  while (n < kHelperMessageSize && r.Message[n] != '\0') ++n;
  return std::string(r.Message, n);
}

}  // namespace vx
