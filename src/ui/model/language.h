// The language file: every text the user sees is looked up by section and
// key, with the English text compiled in as the fallback. One file is
// loaded at main-window creation and kept for the whole run.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/ini_file.h"

namespace vx {

// The file a language number selects ("English.ini", "German.ini", ...);
// empty for numbers without a file of their own.
std::string_view LanguageFileName(int number);

// The number the program runs with for the registry value "Language":
// the value itself when it names a file, else 1 (English).
int LanguageNumberFor(int registry_value);

class LanguageFile {
 public:
  // Loads the file of the given "Language" value from the program folder.
  // A missing, unreadable or non-UTF-8 file leaves every lookup on its
  // default; the language number is still the one chosen.
  void Load(const std::filesystem::path& program_dir, int registry_value);
  // The same from text (tests, and the file once read).
  void LoadFromText(std::string_view text);

  // A present key yields its value, also an empty one; anything missing
  // yields the default.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  int Number() const { return number_; }
  bool Loaded() const { return loaded_; }

 private:
  IniFile ini_;
  int number_ = 1;
  bool loaded_ = false;
};

// The program's language file, loaded once by the main window.
LanguageFile& Language();
inline std::string ReadString(std::string_view section, std::string_view key,
                              std::string_view default_value) {
  return Language().ReadString(section, key, default_value);
}
inline int LanguageNumber() { return Language().Number(); }

// A text named where it is declared (tables of captions); written as
// TextRef{section, key, default} with three literals so the language-file generator
// finds it like a ReadString call.
struct TextRef {
  std::string_view section;
  std::string_view key;
  std::string_view default_text;
  bool empty() const { return key.empty(); }
};
inline std::string ReadText(const TextRef& t) { return ReadString(t.section, t.key, t.default_text); }

// printf-style "%s" and "%d" filled in order from the given texts (numbers
// are passed already formatted); any other "%" is kept as it stands, so a
// translated text with a stray marker cannot read past the arguments.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

// "&&" in a caption stands for a literal "&".
std::string CaptionText(std::string_view text);

}  // namespace vx
