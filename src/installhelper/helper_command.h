// What Tolmark64 does with its command line, apart from the operating
// system: finding its argument text, splitting it into hardware id and INF
// path, running one install call and writing the result record. Vantrix
// builds the same command lines here, so both sides agree on the quoting.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installhelper/helper_result.h"

namespace vx {

inline constexpr std::string_view kHelperInstallWord = "install";
inline constexpr std::string_view kHelperDiInstallWord = "diinstall";
inline constexpr uint32_t kInstallFlagForce = 1;   // INSTALLFLAG_FORCE
inline constexpr uint32_t kDiirFlagForceInf = 2;  // DIIRFLAG_FORCE_INF

// The command line without the program's own name, which is skipped the
// way Windows splits it (quoted: up to the closing quote; otherwise up to
// the first blank), so 8.3, relative and quoted forms all work. At most
// 1000 characters, trimmed of characters 0-32 at both ends.
std::string HelperArgumentText(std::string_view command_line);

// The first argument of the argument text by the usual Windows rules.
std::string HelperFirstArgument(std::string_view argument_text);

struct HelperInstallArguments {
  std::string hardware_id;
  std::string inf_path;
};
// "install": the hardware id is the quoted text after the command word,
// the INF path what follows the closing quote.
HelperInstallArguments SplitInstallArguments(std::string_view argument_text);
// "diinstall": the INF path between the first two double quotes.
std::string SplitDiInstallArguments(std::string_view argument_text);

// The command lines Vantrix starts the helper with (the parameters alone,
// and with the quoted helper path in front). A hardware id or path holding
// a double quote cannot be passed through this channel: nullopt.
std::optional<std::string> HelperInstallParameters(std::string_view hardware_id,
                                                   std::string_view inf_path);
std::optional<std::string> HelperDiInstallParameters(std::string_view inf_path);
std::optional<std::string> HelperInstallCommandLine(std::string_view helper_path,
                                                     std::string_view hardware_id,
                                                     std::string_view inf_path);
std::optional<std::string> HelperDiInstallCommandLine(std::string_view helper_path,
                                                       std::string_view inf_path);

// Message field writers. Fixed texts are copied with zero fill; composed
// texts are copied as the low byte of each UTF-16 unit (no code page), at
// most 261, NUL-terminated only when shorter.
void WriteHelperFixedMessage(HelperResult& r, std::string_view text);
void WriteHelperComposedMessage(HelperResult& r, std::string_view utf8_text);

// The outcome of one install call.
struct HelperCallResult {
  bool ok = false;
  uint32_t error = 0;       // the last error when !ok
  bool reboot_required = false;
};

// What the helper asks of the system; the program binds the real calls,
// tests bind fakes.
struct HelperCalls {
  std::function<bool(const std::string& path)> file_exists;
  std::function<HelperCallResult(const std::string& hardware_id, const std::string& inf_path)>
      update_driver;  // UpdateDriverForPlugAndPlayDevices with force
  std::function<HelperCallResult(const std::string& inf_path)> di_install;  // DiInstallDriver, force INF
};

// Runs the one command of the argument text and writes its outcome into
// the record when there is one (a missing block loses only the result).
void RunHelperCommand(std::string_view argument_text, const HelperCalls& calls,
                      HelperResult* record);

}  // namespace vx
