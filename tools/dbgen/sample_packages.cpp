/*
 * Builds the sample driver packages as fixed bytes from an offer's fields alone, with no file
 * access. KindOf sorts an offer first by its installer's extension and then by its slug.
 * SamplePackageFiles builds the INF text, a placeholder .sys beside it and, for every kind but
 * kInf, a shell script stored at the installer path. PackageArchive then picks by file name
 * between ZipArchive and SevenZipArchive, which write the files uncompressed with fixed
 * timestamps, so equal offers always give equal archive bytes. Both writers share the one CRC-32
 * table and the little-endian Put helpers.
 */
#include "dbgen/sample_packages.h"

#include <array>
#include <cstdint>

#include "base/text.h"

namespace vx::dbgen {

namespace {

// Slugs whose setup program behaves unlike the rest.
constexpr std::string_view kAfterRestartSlug = "centrino";
// KindOf checks these slugs only after the installer is known not to end in .inf or .msi, so an
// offer with one of these slugs but an INF or MSI installer keeps that kind.
constexpr std::string_view kNothingSlug = "smartaudio";

// Table-driven reflected CRC-32: the running value starts as all ones and is inverted at the end.
// This is the checksum carried by the ZIP entries and by the 7z start header and header.
uint32_t Crc32(std::string_view data) {
  // The 256-entry table is a function-local static, built on the first call and reused by every
  // later call.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  // Each byte is XORed into the low eight bits of the running value, which then picks the table
  // entry that is combined with the value shifted right by eight.
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Little-endian writers: Put16 appends the low two bytes of v, and Put32 appends the low half and
// then the high half, the byte order that ZIP and 7z headers use.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// "yyyy-mm-dd" -> "mm/dd/yyyy", as DriverVer writes dates.
std::string InfDate(std::string_view iso) {
  // Any value that is not exactly ten characters gets a fixed fallback date. The parts are cut by
  // position only (month from 5, day from 8, year from 0), so separators and digits are never
  // checked.
  if (iso.size() != 10) return "01/01/2000";
  return std::string(iso.substr(5, 2)) + "/" + std::string(iso.substr(8, 2)) + "/" +
         std::string(iso.substr(0, 4));
}

// Wraps s in double quotes and doubles each quote inside it, so a"b becomes "a""b".
std::string Quoted(std::string_view s) { return "\"" + ReplaceAll(s, "\"", "\"\"") + "\""; }

// Every line ends in CRLF. The vendor, description and disk strings are defined once in [Strings]
// and referenced elsewhere through %Vendor%, %Desc% and %Disk%. The driver file is listed with no
// subfolder on disk 1, so it must sit beside the INF.
std::string InfText(const PackageOffer& o) {
  const std::string sys = o.slug + ".sys";
  std::string t;
  t += "; " + o.device_description + " driver, sample package\r\n";
  t += "[Version]\r\nSignature=\"$Windows NT$\"\r\nProvider=%Vendor%\r\n";
  t += "DriverVer=" + InfDate(o.date) + "," + o.version + "\r\n\r\n";
  t += "[Manufacturer]\r\n%Vendor%=Models,NTamd64,NTx86\r\n\r\n";
  // Both the 64-bit and 32-bit model sections point at the same install section and hardware id,
  // whatever o.arch is.
  for (const char* deco : {"NTamd64", "NTx86"})
    t += std::string("[Models.") + deco + "]\r\n%Desc%=Driver_Install," + o.hardware_id + "\r\n\r\n";
  t += "[Driver_Install]\r\nCopyFiles=Driver_Copy\r\n\r\n";
  t += "[Driver_Copy]\r\n" + sys + "\r\n\r\n";
  t += "[DestinationDirs]\r\nDefaultDestDir=12\r\n\r\n";
  t += "[SourceDisksNames]\r\n1=%Disk%\r\n\r\n[SourceDisksFiles]\r\n" + sys + "=1\r\n\r\n";
  t += "[Strings]\r\nVendor=" + Quoted(o.vendor) + "\r\nDesc=" + Quoted(o.device_description) +
       "\r\nDisk=" + Quoted(o.vendor + " driver disk") + "\r\n";
  return t;
}

// The INF's path inside the package.
std::string InfPath(const PackageOffer& o) {
  // An installer that is itself an INF, in any case, becomes the INF's path, with its original
  // case kept. Any other installer, or none, puts the INF at driver/<slug>.inf. The size > 4 test
  // means a bare ".inf" does not count.
  if (!o.installer.empty() && AsciiLower(o.installer).size() > 4 &&
      AsciiLower(o.installer).substr(o.installer.size() - 4) == ".inf")
    return o.installer;
  return "driver/" + o.slug + ".inf";
}

// Builds a POSIX sh script that finds vxsim through VANTRIX_VXSIM, else by name. The kind picks
// the body: kNothing exits 0 without touching anything, and kAfterRestart records the driver for
// the next restart and then asks for one. Every other kind (kScript, kMsi) installs the INF
// relative to the script's own folder.
std::string Script(const PackageOffer& o, PackageKind kind) {
  const std::string inf = InfPath(o);
  std::string s = "#!/bin/sh\n";
  s += "# Sample installer of the simulated machine (" + o.device_description + ").\n";
  s += "vxsim=\"${VANTRIX_VXSIM:-vxsim}\"\n";
  s += "here=$(cd \"$(dirname \"$0\")\" && pwd)\n";
  // The id is single-quoted so the shell passes it through as one argument.
  const std::string id = "'" + o.hardware_id + "'";
  switch (kind) {
    case PackageKind::kNothing:
      s += "# Shows its pages and ends without touching a device.\nexit 0\n";
      break;
    case PackageKind::kAfterRestart: {
      const std::string date = InfDate(o.date);
      s += "# The new driver takes the device over at the next restart.\n";
      s += "\"$vxsim\" set-driver \"$VANTRIX_MACHINE\" " + id + " --date " + date + " --version " +
           o.version + " --provider '" + o.vendor + "' --after-reboot || exit 1\n";
      // exec hands the script's exit status to vxsim. The "|| exit 1" above stops the script
      // before it asks for a restart if set-driver failed.
      s += "exec \"$vxsim\" need-restart \"$VANTRIX_MACHINE\" " + id + "\n";
      break;
    }
    default:
      // $here is the script's folder, so with the default INF path this runs install-inf on
      // $here/driver/<slug>.inf.
      s += "exec \"$vxsim\" install-inf \"$VANTRIX_MACHINE\" " + id + " \"$here/" + inf + "\"\n";
  }
  return s;
}

}  // namespace

// Order matters: an empty or .inf installer wins, then .msi, then the two special slugs, and any
// other installer name counts as a script. Extensions are compared case-insensitively, slugs
// exactly. Example: installer "Setup.MSI" with slug centrino gives kMsi.
PackageKind KindOf(const PackageOffer& offer) {
  const std::string installer = AsciiLower(offer.installer);
  if (installer.empty() || (installer.size() > 4 && installer.substr(installer.size() - 4) == ".inf"))
    return PackageKind::kInf;
  if (installer.size() > 4 && installer.substr(installer.size() - 4) == ".msi") return PackageKind::kMsi;
  if (offer.slug == kAfterRestartSlug) return PackageKind::kAfterRestart;
  if (offer.slug == kNothingSlug) return PackageKind::kNothing;
  return PackageKind::kScript;
}

// Files come in a fixed order: INF, then the .sys, then the installer script, which is the only
// executable entry. The .sys goes in the INF's folder because the INF names it with no subfolder.
// Its bytes are one line of text.
std::vector<PackageFile> SamplePackageFiles(const PackageOffer& o) {
  const PackageKind kind = KindOf(o);
  std::vector<PackageFile> files;
  const std::string inf = InfPath(o);
  files.push_back({inf, InfText(o), false});
  // Everything up to and including the last slash: driver/x.inf gives driver/, and a bare
  // setup.inf gives an empty prefix.
  const std::string dir = inf.find('/') == std::string::npos ? "" : inf.substr(0, inf.rfind('/') + 1);
  files.push_back({dir + o.slug + ".sys",
                   "MZ sample driver " + o.slug + " " + o.version + " (" +
                       (o.arch == 64 ? "x64" : "x86") + ")\n",
                   false});
  // For kMsi the script is stored under the .msi name too, so that file holds shell text.
  if (kind != PackageKind::kInf) files.push_back({o.installer, Script(o, kind), true});
  return files;
}

// For each file, appends a local header and the data to out, and at the same time builds the
// matching central directory record in central. It then appends central and the end record.
// Entries are stored uncompressed, so both size fields are equal. Offsets and sizes are 32-bit and
// counts 16-bit.
std::string ZipArchive(const std::vector<PackageFile>& files) {
  constexpr uint32_t kDosTime = 0;                            // 00:00:00
  // Packing: (year - 1980) from bit 9, month from bit 5, day in the low five bits.
  constexpr uint32_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;  // 2024-01-01
  std::string out, central;
  for (const auto& f : files) {
    // The local header's position; the central record stores it so readers can find the entry.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32(f.bytes);
    const uint32_t size = static_cast<uint32_t>(f.bytes.size());
    Put32(out, 0x04034b50);
    Put16(out, 10);  // version needed: stored
    Put16(out, 0);   // flags
    Put16(out, 0);   // method: stored
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(f.path.size()));
    // No extra field, so the name is followed directly by the data.
    Put16(out, 0);
    out += f.path;
    out += f.bytes;

    Put32(central, 0x02014b50);
    Put16(central, (3 << 8) | 20);  // made by Unix, so the mode below counts
    Put16(central, 10);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, kDosTime);
    Put16(central, kDosDate);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(f.path.size()));
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    // External attributes: the Unix mode in the high 16 bits, a regular file with 755 for the
    // script and 644 for the rest.
    Put32(central, (f.executable ? 0100755u : 0100644u) << 16);
    Put32(central, offset);
    central += f.path;
  }
  // The central directory starts where the last file's data ends; the end record stores this
  // offset.
  const uint32_t central_offset = static_cast<uint32_t>(out.size());
  out += central;
  // End record: disk numbers 0, this disk's and the total entry counts, the directory's size and
  // offset, and an empty archive comment.
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(files.size()));
  Put16(out, static_cast<uint32_t>(files.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, central_offset);
  Put16(out, 0);
  return out;
}

namespace {

// 7z's variable-length number: the first byte's leading one bits count the
// extra bytes, which follow little-endian.
void Put7zNumber(std::string& out, uint64_t v) {
  // Counts the extra bytes: one more for each further 7 bits of v, up to 8. Example: 300 needs
  // one, so the first byte is 0x80 | (300 >> 8) = 0x81 and 0x2C follows.
  int extra = 0;
  while (extra < 8 && v >= (uint64_t{1} << (7 * (extra + 1)))) ++extra;
  if (extra == 8) {
    out += static_cast<char>(0xFF);
  } else {
    // The top `extra` bits of the first byte are set, and its remaining bits hold v's bits above
    // the extra bytes.
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> extra);
    out += static_cast<char>((mask & 0xFF) | (v >> (8 * extra)));
  }
  // The extra bytes are v's low bytes, least significant first. With extra 8, the first byte is
  // all ones and all eight bytes follow.
  for (int i = 0; i < extra || (extra == 8 && i < 8); ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

}  // namespace

// Concatenates all file bytes into one stream, described as one folder with a single Copy coder.
// The header is written after the data, and the fixed start header points to it. Substream sizes
// are listed for every file but the last, whose size is what remains of the folder.
std::string SevenZipArchive(const std::vector<PackageFile>& files) {
  std::string packed;
  for (const auto& f : files) packed += f.bytes;

  std::string h;
  h += '\x01';  // Header
  h += '\x04';  // MainStreamsInfo
  h += '\x06';  // PackInfo
  // Pack position 0 and one pack stream, sized to the whole concatenation.
  Put7zNumber(h, 0);
  Put7zNumber(h, 1);
  h += '\x09';
  Put7zNumber(h, packed.size());
  h += '\x00';
  h += '\x07';  // UnPackInfo
  h += '\x0B';
  Put7zNumber(h, 1);
  h += '\x00';  // not external
  Put7zNumber(h, 1);  // coders in the folder
  h += '\x01';       // id size 1, simple coder
  h += '\x00';       // Copy
  h += '\x0C';
  // The unpacked size equals the packed size, since Copy leaves bytes unchanged.
  Put7zNumber(h, packed.size());
  h += '\x00';
  h += '\x08';  // SubStreamsInfo
  h += '\x0D';
  Put7zNumber(h, files.size());
  h += '\x09';
  // The last file's size is left out; a reader gets it by subtracting the others from the folder
  // size.
  for (size_t i = 0; i + 1 < files.size(); ++i) Put7zNumber(h, files[i].bytes.size());
  h += '\x0A';
  h += '\x01';  // all CRCs defined
  for (const auto& f : files) Put32(h, Crc32(f.bytes));
  h += '\x00';
  h += '\x00';  // end of MainStreamsInfo
  h += '\x05';  // FilesInfo
  Put7zNumber(h, files.size());
  // Names as 16-bit little-endian characters: each char followed by a zero byte, and each name
  // closed by two zero bytes. This matches UTF-16 for ASCII paths.
  std::string names;
  names += '\x00';  // not external
  for (const auto& f : files) {
    for (char c : f.path) {
      names += c;
      names += '\x00';
    }
    names += std::string(2, '\x00');
  }
  h += '\x11';
  // The property size covers the external flag byte and all the names.
  Put7zNumber(h, names.size());
  h += names;
  // Attributes: the Unix mode in the high word, as 7-Zip writes it.
  std::string attrs;
  attrs += '\x01';  // all defined
  attrs += '\x00';  // not external
  // Same modes as the ZIP writer: 755 for the script, 644 for the rest.
  for (const auto& f : files) Put32(attrs, 0x8000u | ((f.executable ? 0100755u : 0100644u) << 16));
  h += '\x15';
  Put7zNumber(h, attrs.size());
  h += attrs;
  h += '\x00';  // end of FilesInfo
  h += '\x00';  // end of Header

  std::string start;
  // The packed data begins right after the 32-byte signature header, so the offset of the header
  // from there is just the data length.
  Put64(start, packed.size());  // next header offset (after the 32-byte signature header)
  Put64(start, h.size());
  Put32(start, Crc32(h));
  // Signature, two version bytes, then the CRC of the 20-byte start header that follows.
  std::string out = "7z\xBC\xAF\x27\x1C";
  out += '\x00';
  out += '\x04';
  Put32(out, Crc32(start));
  out += start;
  out += packed;
  out += h;
  return out;
}

// A case-insensitive ".7z" ending selects 7z; any other name, ".zip" or none, gives ZIP.
std::string PackageArchive(std::string_view file_name, const std::vector<PackageFile>& files) {
  const std::string lower = AsciiLower(file_name);
  if (lower.size() > 3 && lower.substr(lower.size() - 3) == ".7z") return SevenZipArchive(files);
  return ZipArchive(files);
}

}  // namespace vx::dbgen
