#include "installhelper/helper_command.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace vx {

namespace {

constexpr size_t kMaxArgumentText = 1000;

// At most max characters (code points, not bytes), never cut inside one.
std::string_view TakeChars(std::string_view s, size_t max) {
  size_t chars = 0, i = 0;
  while (i < s.size()) {
    if (chars == max) return s.substr(0, i);
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return s;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  out += text;
  out += '"';
}

}  // namespace

std::string HelperArgumentText(std::string_view command_line) {
  size_t i = 0;
  if (!command_line.empty() && command_line[0] == '"') {
    size_t close = command_line.find('"', 1);
    i = close == std::string_view::npos ? command_line.size() : close + 1;
  } else {
    while (i < command_line.size() && command_line[i] != ' ' && command_line[i] != '\t') ++i;
  }
  // A quoted name runs on to the next blank, as Windows reads argv[0].
  while (i < command_line.size() && command_line[i] != ' ' && command_line[i] != '\t') ++i;
  return (Trim(TakeChars(command_line.substr(i), kMaxArgumentText)));
}

std::string HelperFirstArgument(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string out;
  bool quoted = false;
  while (i < text.size()) {
    char c = text[i];
    if (!quoted && (c == ' ' || c == '\t')) break;
    if (c == '\\') {
      size_t n = 0;
      while (i < text.size() && text[i] == '\\') ++n, ++i;
      if (i < text.size() && text[i] == '"') {
        out.append(n / 2, '\\');
        if (n % 2) {
          out += '"';
          ++i;
        }
      } else {
        out.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        out += '"';  // "" inside quotes is a literal quote
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

HelperInstallArguments SplitInstallArguments(std::string_view text) {
  HelperInstallArguments out;
  std::string_view rest = text;
  if (size_t q = text.find('"'); q != std::string_view::npos)
    rest = TakeChars(text.substr(q + 1), kMaxArgumentText);
  size_t q2 = rest.find('"');
  if (q2 == std::string_view::npos) {
    out.inf_path = (Trim(rest));
    return out;
  }
  out.hardware_id = (Trim(rest.substr(0, q2)));
  out.inf_path = (Trim(TakeChars(rest.substr(q2 + 1), kMaxArgumentText)));
  return out;
}

std::string SplitDiInstallArguments(std::string_view text) {
  size_t q = text.find('"');
  if (q == std::string_view::npos) return {};
  std::string_view rest = TakeChars(text.substr(q + 1), kMaxArgumentText);
  size_t q2 = rest.find('"');
  if (q2 == std::string_view::npos) return {};
  return (Trim(rest.substr(0, q2)));
}

namespace {
// A quote would end a quoted part early and a NUL would end the whole
// command line where Windows reads it: either way Tolmark64 would be handed
// a different id or path than the one meant.
bool Passable(std::string_view part) {
  return part.find('"') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}
}  // namespace

std::optional<std::string> HelperInstallParameters(std::string_view hardware_id,
                                                   std::string_view inf_path) {
  // The INF path goes unquoted after the id: only the id's quotes delimit.
  if (!Passable(hardware_id) || !Passable(inf_path)) return std::nullopt;
  std::string line(kHelperInstallWord);
  line += ' ';
  AppendQuoted(line, hardware_id);
  line += ' ';
  line += inf_path;
  return line;
}

std::optional<std::string> HelperDiInstallParameters(std::string_view inf_path) {
  if (!Passable(inf_path)) return std::nullopt;
  std::string line(kHelperDiInstallWord);
  line += ' ';
  AppendQuoted(line, inf_path);
  return line;
}

namespace {
std::optional<std::string> WithHelperPath(std::string_view helper_path,
                                          std::optional<std::string> parameters) {
  if (!parameters || !Passable(helper_path)) return std::nullopt;
  std::string line;
  AppendQuoted(line, helper_path);
  return line + ' ' + *parameters;
}
}  // namespace

std::optional<std::string> HelperInstallCommandLine(std::string_view helper_path,
                                                     std::string_view hardware_id,
                                                     std::string_view inf_path) {
  return WithHelperPath(helper_path, HelperInstallParameters(hardware_id, inf_path));
}

std::optional<std::string> HelperDiInstallCommandLine(std::string_view helper_path,
                                                       std::string_view inf_path) {
  return WithHelperPath(helper_path, HelperDiInstallParameters(inf_path));
}

void WriteHelperFixedMessage(HelperResult& r, std::string_view text) {
  std::memset(r.Message, 0, kHelperMessageSize);
  std::memcpy(r.Message, text.data(), std::min(text.size(), kHelperMessageSize));
}

void WriteHelperComposedMessage(HelperResult& r, std::string_view utf8_text) {
  std::u16string units = Utf8ToUtf16(utf8_text);
  size_t n = std::min(units.size(), kHelperMessageSize);
  for (size_t i = 0; i < n; ++i) r.Message[i] = static_cast<char>(units[i] & 0xFF);
  if (n < kHelperMessageSize) r.Message[n] = '\0';
}

void RunHelperCommand(std::string_view argument_text, const HelperCalls& calls,
                      HelperResult* record) {
  if (record) {
    record->ErrorCode = 0;
    std::memset(record->Message, 0, kHelperMessageSize);
  }
  std::string command = HelperFirstArgument(argument_text);
  auto fixed = [&](std::string_view text) {
    if (record) WriteHelperFixedMessage(*record, text);
  };
  auto composed = [&](std::string_view text) {
    if (record) WriteHelperComposedMessage(*record, text);
  };
  auto outcome = [&](const HelperCallResult& r, std::string_view success, std::string_view fail) {
    if (!record) return;
    if (r.ok) {
      fixed(success);
      if (r.reboot_required) record->Reserved[kHelperRestartByte] = 1;
    } else {
      record->ErrorCode = r.error;
      composed(fail);
    }
  };

  if (command == kHelperInstallWord) {
    HelperInstallArguments a = SplitInstallArguments(argument_text);
    if (a.hardware_id.empty()) {
      fixed("Empty HardwareId");
    } else if (!calls.file_exists(a.inf_path)) {
      composed("File not exists: " + a.inf_path);
    } else {
      outcome(calls.update_driver(a.hardware_id, a.inf_path),
              "UpdateDriverForPlugAndPlayDevices success", "UpdateDriverForPlugAndPlayDevices fail");
    }
  } else if (command == kHelperDiInstallWord) {
    std::string inf = SplitDiInstallArguments(argument_text);
    if (!calls.file_exists(inf)) {
      composed("File not exists: " + inf);
    } else {
      outcome(calls.di_install(inf), "DiInstallDriver success", "DiInstallDriver fail");
    }
  } else {
    composed("Invalid parameter: " + command);
  }
}

}  // namespace vx
