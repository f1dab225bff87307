// The device-installation services on Windows: SetupAPI and the
// configuration manager. SetupDiGetDevicePropertyW is bound by name because
// Windows XP lacks it.
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <shlobj.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "platform/devices.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win_handles.h"

namespace vx::platform {

namespace {

using win32::Narrow;
using win32::Wide;

// Lets UniqueHandle own a device information list. Both INVALID_HANDLE_VALUE and null count as
// invalid, so a failed SetupDiGetClassDevsW result tests false and is never destroyed.
struct DevInfoTraits {
  using Type = HDEVINFO;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void Close(Type h) { SetupDiDestroyDeviceInfoList(h); }
};
using UniqueDevInfo = UniqueHandle<DevInfoTraits>;

// Gives an opened INF file the same ownership; it is closed with SetupCloseInfFile.
struct InfTraits {
  using Type = HINF;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void Close(Type h) { SetupCloseInfFile(h); }
};
using UniqueInf = UniqueHandle<InfTraits>;

// Maps a zero error to kErrorGenFailure, so a call that failed without setting a last error still
// never reads as success.
uint32_t Code(DWORD e) { return e != 0 ? uint32_t(e) : uint32_t(kErrorGenFailure); }

uint32_t LastError() { return Code(GetLastError()); }

// Accepts a GUID with or without braces; surrounding space is trimmed. After the length, dash and
// hex-digit checks, the 32 digits are split by position, so stoull cannot throw. Example:
// 01234567-89AB-CDEF-0123-456789ABCDEF gives Data1 0x01234567, Data2 0x89AB, Data3 0xCDEF and
// Data4 bytes 01 23 45 67 89 AB CD EF.
bool ParseGuid(std::string_view text, GUID& g) {
  std::string s = Trim(text);
  if (!s.empty() && s.front() == '{') s.erase(0, 1);
  if (!s.empty() && s.back() == '}') s.pop_back();
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  std::string hex;
  for (char c : s) {
    if (c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    hex += c;
  }
  auto part = [&](size_t pos, size_t len) {
    return std::stoull(hex.substr(pos, len), nullptr, 16);
  };
  g.Data1 = static_cast<unsigned long>(part(0, 8));
  g.Data2 = static_cast<unsigned short>(part(8, 4));
  g.Data3 = static_cast<unsigned short>(part(12, 4));
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(part(16 + 2 * i, 2));
  return true;
}

// Formats in upper-case braced form. The 38 characters plus NUL fit the 40-byte buffer, and
// ParseGuid reads the result back to the same GUID.
std::string GuidText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Compares with a value-initialized GUID; Enum uses it to leave class_guid empty when the device
// record carries no class GUID.
bool IsNullGuid(const GUID& g) {
  static const GUID kNull{};
  return IsEqualGUID(g, kNull);
}

// The size comes in bytes; the text is cut at the first NUL, and an odd trailing byte is dropped
// by the division.
std::string WideBytesToUtf8(const BYTE* data, size_t bytes) {
  std::wstring w(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
  if (auto nul = w.find(L'\0'); nul != std::wstring::npos) w.resize(nul);
  return Narrow(w);
}

// Reads NUL-separated strings ended by an empty one. The loop stops at the first empty string or
// at the end of the buffer, so a list missing its final NUL still yields its last string, and an
// empty buffer gives an empty vector.
std::vector<std::string> WideMultiToUtf8(const BYTE* data, size_t bytes) {
  std::vector<std::string> out;
  const auto* p = reinterpret_cast<const wchar_t*>(data);
  size_t n = bytes / sizeof(wchar_t), i = 0;
  while (i < n && p[i]) {
    size_t start = i;
    while (i < n && p[i]) ++i;
    out.push_back(Narrow(std::wstring_view(p + start, i - start)));
    // Steps over the NUL that ended this string.
    ++i;
  }
  return out;
}

// Assembles n bytes, lowest first; callers keep n at 8 or less, so no shift reaches 64 bits.
// Example: bytes 01 02 give 0x0201, which is 513.
uint64_t LittleEndian(const BYTE* data, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t(data[i]) << (8 * i);
  return v;
}

// DEVPROPKEY as SetupDiGetDevicePropertyW takes it.
struct WinDevPropKey {
  GUID fmtid;
  ULONG pid;
};
using GetDevicePropertyFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const WinDevPropKey*,
                                          ULONG*, PBYTE, DWORD, PDWORD, DWORD);

// The lookup runs once per process, because a function-local static is initialized only once, even
// across threads. setupapi.dll is taken from the loaded modules first, otherwise loaded by its
// full System32 path. A null result makes Property fail with kErrorNotSupported.
GetDevicePropertyFn DevicePropertyFunction() {
  static const GetDevicePropertyFn fn = [] {
    HMODULE lib = GetModuleHandleW(L"setupapi.dll");
    if (!lib) lib = win32::LoadSystemLibrary(L"setupapi.dll");
    return lib ? reinterpret_cast<GetDevicePropertyFn>(
                     reinterpret_cast<void*>(GetProcAddress(lib, "SetupDiGetDevicePropertyW")))
               : nullptr;
  }();
  return fn;
}

// Device set backed by one SetupAPI device information list, which it owns. Devices are addressed
// by their enumeration index: each method re-fetches the record for dev.index through Record, so a
// DeviceInfo only has meaning with the set that produced it.
class WinDeviceSet : public DeviceInfoSet {
 public:
  explicit WinDeviceSet(UniqueDevInfo set) : set_(std::move(set)) {}

  Result<DeviceInfo> Enum(uint32_t index) override {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInfo(set_.get(), index, &data)) return Result<DeviceInfo>::Fail(LastError());
    DeviceInfo info;
    info.index = index;
    if (!IsNullGuid(data.ClassGuid)) info.class_guid = GuidText(data.ClassGuid);
    // Room for 2025 wide characters. There is no retry: a failure goes to instance_id_error, and
    // the device is still returned.
    std::vector<wchar_t> buf(2025);
    DWORD need = 0;
    if (SetupDiGetDeviceInstanceIdW(set_.get(), &data, buf.data(), DWORD(buf.size()), &need))
      info.instance_id = Narrow(buf.data());
    else
      info.instance_id_error = LastError();
    return info;
  }

  Result<DeviceValue> RegistryProperty(const DeviceInfo& dev, uint32_t spdrp) override {
    SP_DEVINFO_DATA data{};
    if (!Record(dev, data)) return Result<DeviceValue>::Fail(LastError());
    std::vector<BYTE> buf(1024);
    DWORD type = 0, need = 0;
    // Grows the buffer to the size SetupAPI reports and tries again. Any other error, or a
    // reported size no larger than the buffer, ends the loop, so it cannot repeat forever.
    while (!SetupDiGetDeviceRegistryPropertyW(set_.get(), &data, spdrp, &type, buf.data(),
                                              DWORD(buf.size()), &need)) {
      DWORD e = GetLastError();
      if (e != ERROR_INSUFFICIENT_BUFFER || need <= buf.size())
        return Result<DeviceValue>::Fail(Code(e));
      buf.resize(need);
    }
    DeviceValue v;
    v.raw_type = type;
    switch (type) {
      case REG_SZ:
      case REG_EXPAND_SZ:
        v.kind = DeviceValue::Kind::kString;
        // need is the size actually written, not the buffer size, so the bytes past the value are
        // never read.
        v.text = WideBytesToUtf8(buf.data(), need);
        break;
      case REG_MULTI_SZ:
        v.kind = DeviceValue::Kind::kStrings;
        v.strings = WideMultiToUtf8(buf.data(), need);
        break;
      case REG_DWORD:
        v.kind = DeviceValue::Kind::kNumber;
        // Reads at most four bytes, so a longer REG_DWORD payload is cut to its first four.
        v.number = LittleEndian(buf.data(), need < 4 ? need : 4);
        break;
      default:
        v.kind = DeviceValue::Kind::kBinary;
        v.bytes.assign(reinterpret_cast<const char*>(buf.data()), need);
    }
    return v;
  }

  Result<DeviceValue> Property(const DeviceInfo& dev, const DevPropKey& key) override {
    GetDevicePropertyFn fn = DevicePropertyFunction();
    if (!fn) return Result<DeviceValue>::Fail(kErrorNotSupported);
    WinDevPropKey wkey{};
    // The key's fmtid arrives as text and must parse; a malformed one is reported as
    // kErrorInvalidParameter before any SetupAPI call.
    if (!ParseGuid(key.fmtid, wkey.fmtid)) return Result<DeviceValue>::Fail(kErrorInvalidParameter);
    wkey.pid = key.pid;
    SP_DEVINFO_DATA data{};
    if (!Record(dev, data)) return Result<DeviceValue>::Fail(LastError());
    std::vector<BYTE> buf(1024);
    ULONG type = 0;
    DWORD need = 0;
    // Uses the same grow-and-retry loop as RegistryProperty; the trailing 0 is the flags argument.
    while (!fn(set_.get(), &data, &wkey, &type, buf.data(), DWORD(buf.size()), &need, 0)) {
      DWORD e = GetLastError();
      if (e != ERROR_INSUFFICIENT_BUFFER || need <= buf.size())
        return Result<DeviceValue>::Fail(Code(e));
      buf.resize(need);
    }
    DeviceValue v;
    v.raw_type = type;
    switch (type) {
      case kDevPropTypeString:
        v.kind = DeviceValue::Kind::kString;
        v.text = WideBytesToUtf8(buf.data(), need);
        break;
      case kDevPropTypeStringList:
        v.kind = DeviceValue::Kind::kStrings;
        v.strings = WideMultiToUtf8(buf.data(), need);
        break;
      case kDevPropTypeFileTime:
        v.kind = DeviceValue::Kind::kFileTime;
        v.number = LittleEndian(buf.data(), need < 8 ? need : 8);
        break;
      case kDevPropTypeBoolean:
        v.kind = DeviceValue::Kind::kBool;
        // Any nonzero first byte is true; an empty value is false.
        v.number = need > 0 && buf[0] != 0 ? 1 : 0;
        break;
      case kDevPropTypeGuid:
        // A GUID value shorter than a GUID falls through to the default branch, where its raw type
        // decides how it is read.
        if (need >= sizeof(GUID)) {
          GUID g;
          std::memcpy(&g, buf.data(), sizeof g);
          v.kind = DeviceValue::Kind::kGuid;
          v.text = GuidText(g);
          break;
        }
        [[fallthrough]];
      default:
        // Integers of every width read as numbers; anything else stays raw.
        if (type >= 0x02 && type <= 0x09 && need <= 8) {
          v.kind = DeviceValue::Kind::kNumber;
          v.number = LittleEndian(buf.data(), need);
        } else {
          v.kind = DeviceValue::Kind::kBinary;
          v.bytes.assign(reinterpret_cast<const char*>(buf.data()), need);
        }
    }
    return v;
  }

  // cr carries the configuration-manager result; status and problem are filled only on kCrSuccess
  // and otherwise keep NodeState's defaults. A record that cannot be fetched reports
  // kCrInvalidDevnode without calling the configuration manager.
  NodeState NodeStatus(const DeviceInfo& dev) override {
    NodeState st;
    SP_DEVINFO_DATA data{};
    if (!Record(dev, data)) {
      st.cr = kCrInvalidDevnode;
      return st;
    }
    ULONG status = 0, problem = 0;
    st.cr = CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0);
    if (st.cr == kCrSuccess) {
      st.status = status;
      st.problem = problem;
    }
    return st;
  }

  // The steps run in this order: read the install params, add the extra flags, then build the
  // compatible-driver list with those flags and take its entry 0. The detail call then adds the
  // INF path, the section and the hardware id.
  Result<DriverNode> InstalledDriver(const DeviceInfo& dev) override {
    using R = Result<DriverNode>;
    SP_DEVINFO_DATA data{};
    if (!Record(dev, data)) return R::Fail(LastError());
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof params;
    if (!SetupDiGetDeviceInstallParamsW(set_.get(), &data, &params)) return R::Fail(LastError());
    // Installed driver only, including drivers the system would exclude.
    params.FlagsEx |= 0x04800840;
    if (!SetupDiSetDeviceInstallParamsW(set_.get(), &data, &params)) return R::Fail(LastError());
    if (!SetupDiBuildDriverInfoList(set_.get(), &data, SPDIT_COMPATDRIVER)) return R::Fail(LastError());
    // Destroys the built list on every return below. It is declared after data, so the pointer it
    // keeps is still valid when it runs.
    struct ListGuard {
      HDEVINFO set;
      SP_DEVINFO_DATA* data;
      ~ListGuard() { SetupDiDestroyDriverInfoList(set, data, SPDIT_COMPATDRIVER); }
    } guard{set_.get(), &data};

    SP_DRVINFO_DATA_W info{};
    info.cbSize = sizeof info;
    if (!SetupDiEnumDriverInfoW(set_.get(), &data, SPDIT_COMPATDRIVER, 0, &info))
      return R::Fail(LastError());
    DriverNode node;
    node.description = Narrow(info.Description);
    node.manufacturer = Narrow(info.MfgName);
    node.provider = Narrow(info.ProviderName);
    // Joins the FILETIME's two 32-bit halves into one 64-bit count.
    node.date = uint64_t(info.DriverDate.dwHighDateTime) << 32 | info.DriverDate.dwLowDateTime;
    node.version = info.DriverVersion;

    DWORD need = 0;
    // This first call only asks for the size, and its failure is expected.
    SetupDiGetDriverInfoDetailW(set_.get(), &data, &info, nullptr, 0, &need);
    // If no usable size came back, falls back to the fixed struct plus 2048 bytes for its trailing
    // strings.
    if (need < sizeof(SP_DRVINFO_DETAIL_DATA_W)) need = sizeof(SP_DRVINFO_DETAIL_DATA_W) + 2048;
    std::vector<BYTE> buf(need);
    auto* detail = reinterpret_cast<SP_DRVINFO_DETAIL_DATA_W*>(buf.data());
    // cbSize takes the fixed struct size, not the buffer size; the buffer's length goes in the
    // need argument.
    detail->cbSize = sizeof(SP_DRVINFO_DETAIL_DATA_W);
    if (!SetupDiGetDriverInfoDetailW(set_.get(), &data, &info, detail, need, &need))
      return R::Fail(LastError());
    node.inf_path = Narrow(detail->InfFileName);
    node.section = Narrow(detail->SectionName);
    node.hardware_id = Narrow(detail->HardwareID);
    return node;
  }

 private:
  // Re-fetches the device record by its index. It returns false when SetupDiEnumDeviceInfo fails,
  // for instance past the end of the set, and leaves the reason in the last error for the callers.
  bool Record(const DeviceInfo& dev, SP_DEVINFO_DATA& data) {
    data.cbSize = sizeof data;
    return SetupDiEnumDeviceInfo(set_.get(), dev.index, &data) != FALSE;
  }

  UniqueDevInfo set_;
};

// Reads one field of an INF line, growing the buffer as the property readers do. ok, when given,
// tells a failed read apart from an empty field.
std::string FieldText(PINFCONTEXT ctx, DWORD index, bool* ok) {
  std::vector<wchar_t> buf(512);
  DWORD need = 0;
  while (!SetupGetStringFieldW(ctx, index, buf.data(), DWORD(buf.size()), &need)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || need <= buf.size()) {
      if (ok) *ok = false;
      return {};
    }
    buf.resize(need);
  }
  if (ok) *ok = true;
  return Narrow(buf.data());
}

// Fields 1 to n are the values; field 0 is the key.
InfLine ReadLine(INFCONTEXT& ctx) {
  InfLine line;
  DWORD n = SetupGetFieldCount(&ctx);
  for (DWORD i = 1; i <= n; ++i) line.fields.push_back(FieldText(&ctx, i, nullptr));
  bool has_key = false;
  std::string key = FieldText(&ctx, 0, &has_key);
  // SetupAPI answers field 0 of a line without "=" with its first field;
  // telling the two apart needs that comparison.
  if (has_key && !(n >= 1 && key == line.fields[0])) line.key = key;
  return line;
}

class WinInfFile : public InfFile {
 public:
  explicit WinInfFile(UniqueInf inf) : inf_(std::move(inf)) {}

  // SetupGetLineCountW gives a negative count only for a missing section, so an empty section
  // still counts as present.
  bool HasSection(std::string_view section) override {
    return SetupGetLineCountW(inf_.get(), Wide(section).c_str()) >= 0;
  }

  Result<std::vector<InfLine>> Lines(std::string_view section) override {
    const std::wstring s = Wide(section);
    LONG count = SetupGetLineCountW(inf_.get(), s.c_str());
    if (count < 0) return Result<std::vector<InfLine>>::Fail(kErrorSectionNotFound);
    std::vector<InfLine> lines;
    // A line that cannot be fetched by index is skipped, so the result may hold fewer lines than
    // count.
    for (LONG i = 0; i < count; ++i) {
      INFCONTEXT ctx{};
      if (SetupGetLineByIndexW(inf_.get(), s.c_str(), DWORD(i), &ctx)) lines.push_back(ReadLine(ctx));
    }
    return lines;
  }

  // Only the first line matching the key is returned; a missing section or key fails with the
  // SetupAPI error.
  Result<InfLine> FindLine(std::string_view section, std::string_view key) override {
    INFCONTEXT ctx{};
    if (!SetupFindFirstLineW(inf_.get(), Wide(section).c_str(), Wide(key).c_str(), &ctx))
      return Result<InfLine>::Fail(LastError());
    return ReadLine(ctx);
  }

  Result<std::string> ActualSectionToInstall(std::string_view section) override {
    std::vector<wchar_t> buf(260);
    DWORD need = 0;
    if (!SetupDiGetActualSectionToInstallW(inf_.get(), Wide(section).c_str(), buf.data(),
                                           DWORD(buf.size()), &need, nullptr))
      return Result<std::string>::Fail(LastError());
    // SetupAPI returns the bare name without checking that it exists.
    if (SetupGetLineCountW(inf_.get(), buf.data()) < 0)
      return Result<std::string>::Fail(kErrorLineNotFound);
    return Narrow(buf.data());
  }

  Result<std::string> TargetPath(std::string_view copy_section) override {
    std::vector<wchar_t> buf(MAX_PATH);
    DWORD need = 0;
    if (!SetupGetTargetPathW(inf_.get(), nullptr, Wide(copy_section).c_str(), buf.data(),
                             DWORD(buf.size()), &need))
      return Result<std::string>::Fail(LastError());
    // Trailing backslashes are dropped, but never below three characters, so "C:\Windows\INF\"
    // becomes "C:\Windows\INF" while a bare "C:\" stays.
    std::string path = Narrow(buf.data());
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
  }

 private:
  UniqueInf inf_;
};

// Falls back to C:\Windows when the call fails or the folder would not fit MAX_PATH.
std::string WindowsDir() {
  wchar_t buf[MAX_PATH];
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  return n && n < MAX_PATH ? Narrow(buf) : "C:\\Windows";
}

// Returns empty on failure; DirIdPath turns an empty path into kErrorInvalidParameter.
std::string ShellFolder(int csidl) {
  wchar_t buf[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buf))) return {};
  return Narrow(buf);
}

}  // namespace

// An empty class_guid opens devices of all classes; a non-empty one must parse and limits the set
// to that class. present_only adds DIGCF_PRESENT in both cases.
Result<std::unique_ptr<DeviceInfoSet>> OpenDeviceInfoSet(const DeviceSetScope& scope) {
  using R = Result<std::unique_ptr<DeviceInfoSet>>;
  GUID g{};
  const bool by_class = !scope.class_guid.empty();
  if (by_class && !ParseGuid(scope.class_guid, g)) return R::Fail(kErrorInvalidParameter);
  DWORD flags = (by_class ? 0 : DIGCF_ALLCLASSES) | (scope.present_only ? DIGCF_PRESENT : 0);
  UniqueDevInfo set(SetupDiGetClassDevsW(by_class ? &g : nullptr, nullptr, nullptr, flags));
  if (!set) return R::Fail(LastError());
  return std::unique_ptr<DeviceInfoSet>(std::make_unique<WinDeviceSet>(std::move(set)));
}

Result<std::string> ClassDescription(std::string_view class_guid) {
  GUID g{};
  // A GUID that does not parse is reported as kErrorInvalidClass here, while OpenDeviceInfoSet
  // reports it as kErrorInvalidParameter.
  if (!ParseGuid(class_guid, g)) return Result<std::string>::Fail(kErrorInvalidClass);
  std::vector<wchar_t> buf(2024);
  DWORD need = 0;
  if (!SetupDiGetClassDescriptionW(&g, buf.data(), DWORD(buf.size()), &need))
    return Result<std::string>::Fail(LastError());
  return Narrow(buf.data());
}

Result<std::string> ClassName(std::string_view class_guid) {
  GUID g{};
  if (!ParseGuid(class_guid, g)) return Result<std::string>::Fail(kErrorInvalidClass);
  std::vector<wchar_t> buf(260);
  DWORD need = 0;
  if (!SetupDiClassNameFromGuidW(&g, buf.data(), DWORD(buf.size()), &need))
    return Result<std::string>::Fail(LastError());
  return Narrow(buf.data());
}

Result<int> ClassImageIndex(std::string_view class_guid) {
  GUID g{};
  if (!ParseGuid(class_guid, g)) return Result<int>::Fail(kErrorInvalidClass);
  SP_CLASSIMAGELIST_DATA list{};
  list.cbSize = sizeof list;
  if (!SetupDiGetClassImageList(&list)) return Result<int>::Fail(LastError());
  int index = 0;
  BOOL ok = SetupDiGetClassImageIndex(&list, &g, &index);
  // The error is taken before the image list is destroyed, since that cleanup could overwrite the
  // last error; the list is destroyed on both outcomes.
  uint32_t error = ok ? 0 : LastError();
  SetupDiDestroyClassImageList(&list);
  if (!ok) return Result<int>::Fail(error);
  return index;
}

// Maps INF directory ids to paths built from the Windows folder. With C:\Windows, id 12 gives
// C:\Windows\system32\drivers, and ids 24, 30 and 54 give C:. Ids from 16384 to 16384+255 are
// shell folder ids offset by 16384, so 16389 asks ShellFolder for 5. An unlisted id or a failed
// shell lookup gives kErrorInvalidParameter.
Result<std::string> DirIdPath(uint32_t dirid) {
  const std::string win = WindowsDir();
  // The drive is the first two characters of the Windows folder, or C: when that text is shorter.
  const std::string drive = win.size() >= 2 ? win.substr(0, 2) : "C:";
  const std::string sys = win + "\\system32";
  std::string path;
  switch (dirid) {
    case 10: case 25: path = win; break;
    case 11: path = sys; break;
    case 12: path = sys + "\\drivers"; break;
    case 13: path = sys + "\\DriverStore\\FileRepository"; break;
    case 17: path = win + "\\INF"; break;
    case 18: path = win + "\\Help"; break;
    case 20: path = win + "\\Fonts"; break;
    case 21: path = sys + "\\viewers"; break;
    case 23: path = sys + "\\spool\\drivers\\color"; break;
    case 24: case 30: case 54: path = drive; break;
    case 50: path = win + "\\system"; break;
    case 51: path = sys + "\\spool"; break;
    case 53: path = ShellFolder(0x28); break;  // CSIDL_PROFILE
    default:
      if (dirid >= 16384 && dirid < 16384 + 0x100) path = ShellFolder(int(dirid - 16384));
  }
  if (path.empty()) return Result<std::string>::Fail(kErrorInvalidParameter);
  return path;
}

Result<std::unique_ptr<InfFile>> OpenInfFile(std::string_view windows_path, uint32_t* error_line) {
  using R = Result<std::unique_ptr<InfFile>>;
  UINT line = 0;
  UniqueInf inf(SetupOpenInfFileW(Wide(windows_path).c_str(), nullptr, INF_STYLE_WIN4, &line));
  // error_line is written before the failure check, so on a failed open the caller still gets the
  // line SetupOpenInfFileW reported, or 0 if it set none.
  if (error_line) *error_line = line;
  if (!inf) return R::Fail(LastError());
  return std::unique_ptr<InfFile>(std::make_unique<WinInfFile>(std::move(inf)));
}

}  // namespace vx::platform
