/*
 * Works out the product's two web addresses, checks them and puts them to use. The built-in pairs
 * come from the build; LoadWebPages lays the trimmed [Pages] entries of an ini file over them, and
 * WebPageList keeps that result for the whole process. IsWebAddress gates both uses:
 * PageToOpenAtShow opens the post-install page only on the first start, and WriteUninstallUrl
 * records the uninstall address in the settings key only when no value is there yet.
 */
#include "ui/model/web_pages.h"

#include <mutex>

#include "base/text.h"
#include "common/ini_file.h"
#include "common/logger.h"
#include "common/service_endpoints.h"
#include "common/settings.h"

namespace vx {

namespace {
constexpr std::string_view kUninstallValue = "UninstallURL";
}

WebPages BuiltInWebPages() { return {VX_POST_INSTALL_PAGE, VX_UNINSTALL_PAGE}; }

WebPages LoadWebPages(const std::filesystem::path& ini_file) {
  WebPages pages = BuiltInWebPages();
  IniFile ini;
  // When the file cannot be loaded, both built-in addresses stay. A key that is present but empty
  // sets the address to an empty string, which IsWebAddress later turns down, so no page is used.
  if (!ini.LoadFromFile(ini_file)) return pages;
  if (ini.ValueExists("Pages", "PostInstall"))
    pages.post_install = Trim(ini.ReadString("Pages", "PostInstall", ""));
  if (ini.ValueExists("Pages", "Uninstall"))
    pages.uninstall = Trim(ini.ReadString("Pages", "Uninstall", ""));
  return pages;
}

const WebPages& WebPageList() {
  static std::once_flag once;
  static WebPages pages;
  // call_once has the first caller, on any thread, read the file. Every later call gets the same
  // object back, so changes to the file only take effect in a new process.
  std::call_once(once, [] { pages = LoadWebPages(ServiceIniPath()); });
  return pages;
}

bool IsWebAddress(std::string_view address) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (address.size() <= scheme.size() || !SameText(address.substr(0, scheme.size()), scheme))
      continue;
    const std::string_view rest = address.substr(scheme.size());
    // A host, then nothing that a shell or a command line would read as
    // something else.
    if (rest.front() == '/' || rest.front() == '.') return false;
    for (unsigned char c : address)
      if (c <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
          c == '|' || c >= 0x7F)
        return false;
    return true;
  }
  return false;
}

std::string PageToOpenAtShow(int app_start_count, const WebPages& pages) {
  // Example: a start count of 2 gives an empty string, and so does a count of 1 with an empty
  // post_install.
  if (app_start_count != 1 || !IsWebAddress(pages.post_install)) return {};
  return pages.post_install;
}

bool WriteUninstallUrl(const WebPages& pages) {
  // A value that is already there is kept as it is and counts as success, whatever its address.
  if (RegValueExists(kSettingsRoot, kSettingsKey, kUninstallValue)) return true;
  if (!IsWebAddress(pages.uninstall)) return false;
  if (RegWriteString(kSettingsRoot, kSettingsKey, kUninstallValue, pages.uninstall)) return true;
  LogError("TForm1a.CreateForm", "RegWriteString fail", std::string(kUninstallValue));
  return false;
}

}  // namespace vx
