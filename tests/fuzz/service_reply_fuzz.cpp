// The service's replies as the database updater reads them: the database
// information (hash and download address), the last-update date, and a
// date in a short-date picture (the input's first line is the picture).
// The first byte picks the reader.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/core_updater.h"

namespace {

void CheckDate(const std::optional<double>& date) {
  if (date && !std::isfinite(*date)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      const vx::DatabaseInfoReply info = vx::ParseDatabaseInfoReply(reply);
      // The download address: a host without a path in it, a path from the root.
      if (info.ok && (info.host.empty() || info.host.find('/') != std::string::npos ||
                      info.path.empty() || info.path[0] != '/'))
        std::abort();
      break;
    }
    case 1: {
      bool found = false;
      CheckDate(vx::ParseLastUpdateReply(reply, &found));
      break;
    }
    default: {
      const size_t eol = reply.find('\n');
      const std::string_view picture = reply.substr(0, eol);
      const std::string_view text =
          eol == std::string_view::npos ? std::string_view() : reply.substr(eol + 1);
      CheckDate(vx::ParseShortDate(text, picture));
      break;
    }
  }
  return 0;
}
