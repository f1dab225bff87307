// What the home page tells about the PC, and "PCInfo.ini", the record of
// the Windows version seen on the first run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct WinVersionInfo {
  int code = 7;
  std::string name;  // "Windows 10", ...
};
WinVersionInfo WinVersionFromOs(uint32_t major, uint32_t minor, uint32_t build);

struct PcInfoFacts {
  uint32_t major = 0, minor = 0, build = 0;
  int bits = 32;
};

// Writes "PCInfo.ini" when it does not exist, then reads "WinVersion"
// back: the code of the first run stays in force. A file that cannot be
// written or read gives the code just computed, not an older Windows's.
int RecordPcInfo(const std::filesystem::path& file, const PcInfoFacts& facts, int computed_code);

// Maker and model joined: the model alone when it names the maker.
std::string JoinMakerModel(std::string_view maker, std::string_view model);

// The first source (maker, model) that gives a text, else the computer name.
struct MakerModel {
  std::string maker, model;
};
std::string ComputerModelText(const std::vector<MakerModel>& sources, std::string_view computer_name);

// Total memory in GiB to one decimal (ties to even), shown with two: "7.90".
std::string MemorySizeText(uint64_t bytes);

// Shortens text with "..." until measure(shown) fits width. Never cuts
// inside a UTF-8 character; when not even "..." fits, "..." is the answer.
// shortened tells whether the full text should become the hint.
std::string FitLabelText(std::string_view text, int width,
                         const std::function<int(std::string_view)>& measure, bool* shortened = nullptr);

// The largest of the widths (0 for none); value columns start 7 pixels
// right of it.
int WidestLabel(const std::vector<int>& widths);

}  // namespace vx
