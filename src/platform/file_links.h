// Links inside folder trees: symbolic links, and on Windows every reparse
// point (junctions, mount points). Deleting a tree must remove such an
// entry itself and never what it points at.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace vx::platform {

// True when the entry is a link or reparse point (not followed).
bool IsLinkEntry(const std::filesystem::path& path);

// Removes the link itself, whatever kind of entry it points to.
Status RemoveLinkEntry(const std::filesystem::path& path);

}  // namespace vx::platform
