/*
 * Writes and reads the event log files. Each batch of UTF-8 lines is converted to UTF-16LE with CR
 * LF after each line. It is then appended to an existing file, or written to a new file after a
 * byte-order mark. Before any write, a file over the size limit is copied to its "_prev"
 * generation and removed. Reading decodes the whole file, or reads growing chunks back from the
 * end to get only the last lines.
 */
#include "common/log_file.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/text.h"

namespace vx::log_file {

namespace fs = std::filesystem;

namespace {

// When appending, one extra CR LF ends the batch; for example, appending "a" and "b" gives
// "a\r\nb\r\n\r\n".
std::string EncodeLines(const std::vector<std::string>& lines, bool extra_break) {
  std::u16string text;
  for (const auto& line : lines) {
    text += Utf8ToUtf16(line);
    text += u"\r\n";
  }
  if (extra_break) text += u"\r\n";
  return Utf16LeBytes(text);
}

bool AppendBytes(const fs::path& file, const std::string& bytes) {
  // in|out never creates the file: a log deleted meanwhile is created anew
  // (with its byte-order mark) by the caller's next batch instead.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  // Fails when the file has disappeared or another program holds it; WriteBatch retries once.
  if (!f) return false;
  f.seekp(0, std::ios::end);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.flush();
  return static_cast<bool>(f);
}

bool CreateWithBytes(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  // A failure here is ignored, because the open below reports it.
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  // The FF FE byte-order mark is written only when a file is created.
  f.write("\xFF\xFE", 2);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.flush();
  if (f) return true;
  f.close();
  fs::remove(file, ec);  // a half-written new file would hide the batch's loss
  return false;
}

}  // namespace

fs::path OlderGeneration(const fs::path& file) {
  fs::path out = file;
  out.replace_filename(file.stem().native() + fs::path("_prev").native() +
                       file.extension().native());
  return out;
}

void RotateIfNeeded(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;
  uintmax_t size = fs::file_size(file, ec);
  if (ec || size <= kRotateAboveBytes) return;
  fs::path older = OlderGeneration(file);
  if (fs::exists(older, ec)) {
    // If the older generation cannot be removed, the current file stays where it is.
    if (!fs::remove(older, ec) || ec) return;
  }
  if (!fs::copy_file(file, older, ec) || ec) return;
  // Once the file is removed, the next WriteBatch takes its create path and starts a fresh file
  // with a byte-order mark.
  fs::remove(file, ec);
}

bool WriteBatch(const fs::path& file, std::vector<std::string>& batch) {
  // An empty batch or path counts as success, and the batch is left untouched.
  if (batch.empty() || file.empty()) return true;
  try {
    RotateIfNeeded(file);
    std::error_code ec;
    bool ok;
    if (fs::exists(file, ec)) {
      std::string bytes = EncodeLines(batch, true);
      ok = AppendBytes(file, bytes);
      if (!ok) {
        // Another program (a virus scanner, an editor) may hold it briefly.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ok = AppendBytes(file, bytes);
      }
    } else {
      ok = CreateWithBytes(file, EncodeLines(batch, false));
    }
    // The lines stay in the batch on failure, so the caller's next call writes them again.
    if (ok) batch.clear();
    return ok;
  } catch (...) {
    return false;
  }
}

std::string ReadText(const fs::path& file) {
  try {
    std::ifstream f(file, std::ios::binary);
    if (!f) return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return DecodeTextFile(ss.str());
  } catch (...) {
    return {};
  }
}

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break, and a lone CR or LF also counts as one. For example,
    // "a\r\n\r\nb\r\n" gives "a", "", "b"; the final break adds no empty line because the loop
    // ends once start reaches the size.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace

std::vector<std::string> ReadLines(const fs::path& file) { return SplitLines(ReadText(file)); }

std::vector<std::string> ReadLastLines(const fs::path& file, size_t count) {
  auto tail = [count](std::vector<std::string> lines) {
    if (lines.size() > count)
      lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
  };
  try {
    std::ifstream f(file, std::ios::binary);
    char bom[2] = {};
    // A file without the FF FE mark is read whole instead.
    if (!f || !f.read(bom, 2) || bom[0] != '\xFF' || bom[1] != '\xFE') return tail(ReadLines(file));
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    if (size < 0) return tail(ReadLines(file));
    // Read back from the end, from an even offset so the UTF-16 units stay
    // whole, until the chunk holds count whole lines after its first
    // (possibly cut) one, or the chunk reaches the byte-order mark.
    std::streamoff chunk = 16384;
    for (;;) {
      std::streamoff from = size - chunk;
      // If the chunk would reach the byte-order mark, the whole file is read, so its first line is
      // complete.
      if (from <= 2) return tail(ReadLines(file));
      // Clearing the low bit keeps UTF-16 units whole, since the 2-byte mark makes every unit
      // start at an even offset. For example, size 20001 minus 16384 gives 3617, which becomes
      // 3616.
      from &= ~std::streamoff{1};
      std::string bytes(static_cast<size_t>(size - from), '\0');
      f.clear();
      f.seekg(from);
      if (!f.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return tail(ReadLines(file));
      std::vector<std::string> lines = SplitLines(Utf16ToUtf8(FromUtf16LeBytes(bytes)));
      // More than count lines are needed because the first one may be cut; tail drops it.
      // Otherwise the chunk grows from 16 KiB to 64 KiB, then 256 KiB, and so on.
      if (lines.size() > count) return tail(std::move(lines));
      chunk *= 4;
    }
  } catch (...) {
    return {};
  }
}

}  // namespace vx::log_file
