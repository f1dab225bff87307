// The product's two web pages the window deals with: the page opened after
// the first start, and the uninstall feedback page whose address the window
// records in the settings ("UninstallURL") for the uninstaller. Both are
// build settings; the [Pages] section of the service override file
// (service_endpoints.h) replaces them, an empty value meaning no page:
//
//   [Pages]
//   PostInstall=
//   Uninstall=http://127.0.0.1:8080/uninstall
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vx {

struct WebPages {
  std::string post_install;
  std::string uninstall;
};

WebPages BuiltInWebPages();
// The build's pages with the file's [Pages] entries applied (trimmed; a
// missing file or key keeps the built-in address).
WebPages LoadWebPages(const std::filesystem::path& ini_file);
// The pages in effect, read once per process from the override file.
const WebPages& WebPageList();

// An http or https address with a host. Only such addresses are opened or
// recorded: the shell would start a program for a path or another scheme.
bool IsWebAddress(std::string_view address);

// What the window opens in the browser when it is first shown: the
// post-install page on the first start of the program (AppStartCount 1),
// otherwise nothing.
std::string PageToOpenAtShow(int app_start_count, const WebPages& pages);

// Records "UninstallURL" in the settings key unless the value exists (the
// address of an earlier install is kept). False when nothing could be
// recorded: no valid address, or the write failed (logged).
bool WriteUninstallUrl(const WebPages& pages);

}  // namespace vx
