// vantrix download: fetches driver packages of the last scan into the
// download folder, as the results page's download queue does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/console/console_context.h"

namespace vx::console {

inline constexpr const char* kDownloadUsage = "PACKAGE...|--all";
inline constexpr const char* kDownloadHelp =
    "download driver packages of the last scan (by package or file name, or every offered one) "
    "at most \"nDownloads\" at once (exit 0 all downloaded, 1 a failure or cancel, "
    "3 no usable database or scan)";

int DownloadCommand(ConsoleContext& context, const std::vector<std::string>& args);

// A running download's progress line: the package name, a bar and the size
// so far ("%d KB" up to 1 MiB, then "%.2f MB"), cut to width characters.
std::string DownloadProgressLine(const std::string& package, uint64_t received, uint64_t total,
                                 size_t width);

}  // namespace vx::console
