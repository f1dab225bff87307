/*
 * Maps language numbers to their files and loads the chosen file into an IniFile only if it reads
 * as UTF-8. Lookups answer with the compiled-in defaults when nothing is loaded. Language() holds
 * the one shared instance, and FormatText and CaptionText prepare looked-up texts for display.
 */
#include "ui/model/language.h"

#include <array>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/text.h"
#include "common/logger.h"

namespace vx {

namespace {

// Numbers 15 to 19, and any other value missing from this table, have no file, so
// LanguageNumberFor turns them into 1.
constexpr std::array<std::pair<int, std::string_view>, 18> kLanguageFiles{{
    {1, "English.ini"},     {2, "French.ini"},    {3, "German.ini"},     {4, "Spanish.ini"},
    {5, "Italian.ini"},     {6, "Portuguese.ini"}, {7, "Danish.ini"},     {8, "Dutch.ini"},
    {9, "Swedish.ini"},     {10, "Polish.ini"},   {11, "Russian.ini"},   {12, "Brazilian.ini"},
    {13, "Finnish.ini"},    {14, "Norwegian.ini"}, {20, "Japanese.ini"}, {21, "Chinese.ini"},
    {22, "Czech.ini"},      {23, "Arabic.ini"},
}};

bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // Too few bytes are left for the sequence: a lone 0xC3 as the last byte fails.
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string_view LanguageFileName(int number) {
  for (const auto& [n, file] : kLanguageFiles) {
    if (n == number) return file;
  }
  return {};
}

int LanguageNumberFor(int registry_value) {
  return LanguageFileName(registry_value).empty() ? 1 : registry_value;
}

void LanguageFile::Load(const std::filesystem::path& program_dir, int registry_value) {
  number_ = LanguageNumberFor(registry_value);
  // Clearing before the file is opened means a reload that fails drops the texts loaded earlier
  // instead of keeping them.
  ini_.Clear();
  loaded_ = false;
  std::ifstream in(program_dir / std::string(LanguageFileName(number_)), std::ios::binary);
  if (!in) return;  // no file: the program runs in English
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!IsUtf8(text)) {
    LogMessage("Language file is not UTF-8", std::string(LanguageFileName(number_)));
    return;
  }
  LoadFromText(text);
}

void LanguageFile::LoadFromText(std::string_view text) {
  ini_.LoadFromText(text);
  loaded_ = true;
}

std::string LanguageFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view default_value) const {
  // Without a loaded file the ini is not consulted at all.
  if (!loaded_) return std::string(default_value);
  return ini_.ReadString(section, key, default_value);
}

LanguageFile& Language() {
  // The instance is built on the first call and shared by every caller.
  static LanguageFile language;
  return language;
}

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Only %s and %d take an argument, and a marker past the last argument is copied as it stands:
    // "%s and %s" with {"a"} gives "a and %s".
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      if (next != args.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::string CaptionText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Skips the second '&' of a pair: "A&&B" becomes "A&B", and a single '&' stays.
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  return out;
}

}  // namespace vx
