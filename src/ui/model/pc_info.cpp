/*
 * Maps Windows version numbers to a display code and name, keeps the version code of the first run
 * in an ini record, and builds the home page's texts for the computer model, the memory size and
 * labels that must fit a width. The functions do not depend on one another. RecordPcInfo is the
 * only one that touches disk: it writes the record only when the file is absent and then reads the
 * stored code back, so a later Windows upgrade does not change the code it returns. FitLabelText
 * takes the measuring as a callback, so the caller decides which font the widths come from.
 */
#include "ui/model/pc_info.h"

#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "common/ini_file.h"
#include "common/logger.h"

namespace vx {

// Later checks overwrite earlier ones, so the most specific match wins. For example, 6.1 build
// 7601 first becomes Vista, then Windows 7, while 6.1 below build 7600 stays Vista. A major
// version matched by no check keeps the struct's default code 7 with the name "Windows".
WinVersionInfo WinVersionFromOs(uint32_t major, uint32_t minor, uint32_t build) {
  WinVersionInfo info;
  info.name = "Windows";
  if (major == 5) info = {5, "Windows XP"};
  if (major == 6) info = {6, "Windows Vista"};
  if (major == 6 && minor == 1 && build >= 7600) info = {7, "Windows 7"};
  if (major == 6 && minor == 2) info = {8, "Windows 8"};
  if (major == 6 && minor == 3) info = {81, "Windows 8.1"};
  if ((major == 6 && minor == 4) || (major == 10 && minor == 0)) info = {10, "Windows 10"};
  return info;
}

int RecordPcInfo(const std::filesystem::path& file, const PcInfoFacts& facts, int computed_code) {
  std::error_code ec;
  // The error_code form of exists returns false when the check itself fails, so such a file is
  // treated as absent and the write is attempted.
  if (!std::filesystem::exists(file, ec)) {
    IniFile ini(file);
    ini.WriteInteger("General", "WinVersion", computed_code);
    ini.WriteInteger("General", "MajorVersion", static_cast<int32_t>(facts.major));
    ini.WriteInteger("General", "MinorVersion", static_cast<int32_t>(facts.minor));
    ini.WriteInteger("General", "BuildNumber", static_cast<int32_t>(facts.build));
    ini.WriteInteger("General", "ProcArch", facts.bits);
    // A failed write returns at once, so a file that could not be written is never read back.
    if (!ini.UpdateFile()) return computed_code;
  }
  // A fresh IniFile reads whatever is on disk, either the record just written or an older one. A
  // file without "WinVersion" yields computed_code as the default.
  IniFile ini;
  if (!ini.LoadFromFile(file)) return computed_code;
  return ini.ReadInteger("General", "WinVersion", computed_code);
}

std::string JoinMakerModel(std::string_view maker_in, std::string_view model_in) {
  std::string maker = Trim(maker_in), model = Trim(model_in);
  if (!maker.empty() && !model.empty()) {
    // The match ignores case and looks for the maker inside the model. Maker "Dell" with model
    // "DELL Inspiron" gives the model alone; maker "Dell" with model "XPS" gives "Dell - XPS".
    if (LowerCase(model).find(LowerCase(maker)) != std::string::npos) return model;
    return maker + " - " + model;
  }
  // With one side empty the other is used; with both empty the result is empty.
  return maker.empty() ? model : maker;
}

std::string ComputerModelText(const std::vector<MakerModel>& sources, std::string_view computer_name) {
  for (const auto& s : sources) {
    std::string text = JoinMakerModel(s.maker, s.model);
    // An empty join moves on to the next source, in vector order.
    if (!text.empty()) return text;
  }
  return std::string(computer_name);
}

std::string MemorySizeText(uint64_t bytes) {
  // Divides by 2^30 to get GiB, then rounds to tenths. For example, 268435456 bytes is 0.25 GiB,
  // which gives 2.5 tenths; ties to even rounds that to 2, printed as "0.20".
  double gib = static_cast<double>(bytes) / 1073741824.0;
  double tenths = std::nearbyint(gib * 10.0);  // the default rounding mode: ties to even
  char buf[32];
  // The value is already a whole number of tenths, so the second decimal is always 0: 8 GiB prints
  // as "8.00".
  std::snprintf(buf, sizeof buf, "%1.2f", tenths / 10.0);
  return buf;
}

std::string FitLabelText(std::string_view text, int width,
                         const std::function<int(std::string_view)>& measure, bool* shortened) {
  if (shortened) *shortened = false;
  // Text that fits comes back unchanged, with shortened left false.
  if (measure(text) <= width) return std::string(text);
  if (shortened) *shortened = true;
  size_t end = text.size();
  // Each pass drops one character and measures the prefix plus "...", so the longest prefix that
  // fits wins. For "abcd", the tries go "abc...", then "ab...", and so on.
  while (end > 0) {
    // Step back over one whole character (continuation bytes first).
    do {
      --end;
    } while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
    std::string shown = std::string(text.substr(0, end)) + "...";
    if (measure(shown) <= width) return shown;
  }
  // This is reached once end hits 0: the last pass has already measured "..." alone, and "..." is
  // returned whether or not it fit. Empty text that does not fit also ends here, with shortened
  // set true.
  return "...";
}

int WidestLabel(const std::vector<int>& widths) {
  // Starting at 0 gives 0 for an empty list, and a list with only negative widths also gives 0.
  int widest = 0;
  for (int w : widths) widest = std::max(widest, w);
  return widest;
}

}  // namespace vx
