/*
 * Converts registry value data to and from raw bytes: strings as UTF-16LE with a two-byte
 * terminator, multi-strings as a run of such strings ended by an empty one, and DWORD and QWORD
 * values low byte first. Typed readers open the key, query the value and check its stored type,
 * failing with kErrorUnsupportedType on a mismatch. Writers create the key and set the encoded
 * value. Errors from opening or creating a key pass through unchanged.
 */
#include "platform/registry.h"

#include "base/text.h"

namespace vx::platform {

// Each UTF-16 unit becomes two bytes and two zero bytes add the terminator, so "ab" gives 61 00 62
// 00 00 00.
std::string EncodeRegString(std::string_view utf8) {
  std::string raw = Utf16LeBytes(Utf8ToUtf16(utf8));
  raw.append(2, '\0');
  return raw;
}

// Each item carries its own terminator, and the final two zero bytes form the empty string that
// ends the list; an empty vector encodes as those two bytes alone.
std::string EncodeRegMultiString(const std::vector<std::string>& items) {
  std::string raw;
  for (const auto& item : items) {
    // An empty item would end the list early for every reader.
    if (item.empty()) continue;
    raw += EncodeRegString(item);
  }
  raw.append(2, '\0');
  return raw;
}

std::string EncodeRegDword(uint32_t v) {
  std::string raw(4, '\0');
  // Byte i holds bits 8i to 8i+7, so 0x12345678 encodes as 78 56 34 12.
  for (int i = 0; i < 4; ++i) raw[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return raw;
}

std::string EncodeRegQword(uint64_t v) {
  std::string raw(8, '\0');
  for (int i = 0; i < 8; ++i) raw[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return raw;
}

std::string DecodeRegString(std::string_view raw) {
  std::u16string s = FromUtf16LeBytes(raw);
  // Everything from the first NUL on is dropped, whether it is the terminator or trailing bytes
  // after it.
  if (auto nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
  return Utf16ToUtf8(s);
}

std::vector<std::string> DecodeRegMultiString(std::string_view raw) {
  std::u16string s = FromUtf16LeBytes(raw);
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nul = s.find(u'\0', start);
    // Two NULs in a row end the list; a list missing its final terminator still yields its last
    // item through the npos case below.
    if (nul == start) break;  // the empty string ends the list
    if (nul == std::u16string::npos) nul = s.size();
    out.push_back(Utf16ToUtf8(std::u16string_view(s).substr(start, nul - start)));
    start = nul + 1;
  }
  return out;
}

namespace {

Result<RegValue> Query(Registry& reg, RegRoot root, std::string_view path, std::string_view name) {
  auto key = reg.OpenKey(root, path, false);
  if (!key) return Result<RegValue>::Fail(key.error());
  return (*key)->QueryValue(name);
}

Result<std::string> AsString(Result<RegValue> v) {
  if (!v) return Result<std::string>::Fail(v.error());
  // REG_EXPAND_SZ text is returned as stored, with its variables unexpanded.
  if (v->type != kRegSz && v->type != kRegExpandSz)
    return Result<std::string>::Fail(kErrorUnsupportedType);
  return DecodeRegString(v->data);
}

Result<uint32_t> AsDword(Result<RegValue> v) {
  if (!v) return Result<uint32_t>::Fail(v.error());
  // Data shorter than four bytes is refused like a wrong type; bytes past the fourth are ignored.
  if (v->type != kRegDword || v->data.size() < 4) return Result<uint32_t>::Fail(kErrorUnsupportedType);
  uint32_t out = 0;
  // Walking from the highest byte down rebuilds the value in the same low-byte-first layout that
  // EncodeRegDword writes.
  for (int i = 3; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(v->data[i]);
  return out;
}

Result<std::vector<std::string>> AsMulti(Result<RegValue> v) {
  if (!v) return Result<std::vector<std::string>>::Fail(v.error());
  if (v->type != kRegMultiSz) return Result<std::vector<std::string>>::Fail(kErrorUnsupportedType);
  return DecodeRegMultiString(v->data);
}

}  // namespace

Result<std::string> ReadRegString(Registry& reg, RegRoot root, std::string_view path,
                                  std::string_view name) {
  return AsString(Query(reg, root, path, name));
}

Result<uint32_t> ReadRegDword(Registry& reg, RegRoot root, std::string_view path,
                              std::string_view name) {
  return AsDword(Query(reg, root, path, name));
}

Result<std::string> ReadRegBinary(Registry& reg, RegRoot root, std::string_view path,
                                  std::string_view name) {
  auto v = Query(reg, root, path, name);
  if (!v) return Result<std::string>::Fail(v.error());
  if (v->type != kRegBinary) return Result<std::string>::Fail(kErrorUnsupportedType);
  // Binary data is returned exactly as stored, with no decoding.
  return v->data;
}

Result<std::vector<std::string>> ReadRegMultiString(Registry& reg, RegRoot root,
                                                    std::string_view path, std::string_view name) {
  return AsMulti(Query(reg, root, path, name));
}

Result<std::string> ReadRegString(RegKey& key, std::string_view name) {
  return AsString(key.QueryValue(name));
}
Result<uint32_t> ReadRegDword(RegKey& key, std::string_view name) { return AsDword(key.QueryValue(name)); }
Result<std::vector<std::string>> ReadRegMultiString(RegKey& key, std::string_view name) {
  return AsMulti(key.QueryValue(name));
}

Status WriteRegValue(Registry& reg, RegRoot root, std::string_view path, std::string_view name,
                     const RegValue& value) {
  // CreateKey is used rather than OpenKey, so a write also succeeds when the key does not exist
  // yet.
  auto key = reg.CreateKey(root, path);
  if (!key) return key.error();
  return (*key)->SetValue(name, value);
}

Status WriteRegString(Registry& reg, RegRoot root, std::string_view path, std::string_view name,
                      std::string_view value, uint32_t type) {
  // The encoding is the same whatever type is passed, so the caller chooses between REG_SZ and
  // REG_EXPAND_SZ.
  return WriteRegValue(reg, root, path, name, RegValue{type, EncodeRegString(value)});
}

Status WriteRegDword(Registry& reg, RegRoot root, std::string_view path, std::string_view name,
                     uint32_t value) {
  return WriteRegValue(reg, root, path, name, RegValue{kRegDword, EncodeRegDword(value)});
}

Status WriteRegMultiString(Registry& reg, RegRoot root, std::string_view path,
                           std::string_view name, const std::vector<std::string>& value) {
  return WriteRegValue(reg, root, path, name, RegValue{kRegMultiSz, EncodeRegMultiString(value)});
}

Status DeleteRegValue(Registry& reg, RegRoot root, std::string_view path, std::string_view name) {
  // Unlike the readers, this opens the key with true as its third argument.
  auto key = reg.OpenKey(root, path, true);
  if (!key) return key.error();
  return (*key)->DeleteValue(name);
}

}  // namespace vx::platform
