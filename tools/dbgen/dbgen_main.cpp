// dbgen: writes driver databases and their download archives for tests,
// the demo service and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "dbgen/dbgen_lib.h"
#include "engine/driver_database.h"
#include "updates/database_signature.h"

namespace {

// Printed to standard output for the help command and after every usage error to standard error;
// the defaults it gives (size small, seed 1, arch 64, date 2024-03-15) are the ones DbOptions and
// the command handlers set.
constexpr const char kHelp[] = R"(usage:
  dbgen db [--size small|sample|large] [--rows N] [--seed N] [--arch 32|64]
           [--os all|5|6|7|8|81|10] [--date yyyy-mm-dd]
           [--pci-ids FILE] [--usb-ids FILE] [--packages DIR] OUT.db
      Writes a driver database: identifiers and package file names in stored
      (scrambled) form, the settings rows date, cut, os, plain ("0") and arch,
      PCI/USB vendor codes from pci.ids/usb.ids, and offers generated from
      the seed for real PCI and USB devices (common desktop chips first).
        --size   small: 400 driver rows (test fixture, default)
                 sample: 12000 rows (passes the program's 10000-row check)
                 large: 1000000 rows (benchmarks)
        --rows   exact number of driver rows instead of the size's default
        --seed   generator seed (default 1); same seed, same file
        --arch   32 or 64 (default 64): only the package names differ
        --os     all (default): offers for every Windows version, cut = 0;
                 a version code: only that version's offers, cut = 1, os = code
        --packages  also writes every listed package into DIR as a placeholder
                 whose MD5 is the listed one (files already there are kept)
        --date   the database date (default 2024-03-15); the hand-picked
                 offers of the sample size released after it are left out
  dbgen archive [--signing-key FILE|none] DB OUT.7z
      Packs DB as "Drivers.db" into a 7z archive (needs the 7z command),
      writes the archive's MD5 to OUT.7z.md5 and to standard output, and
      its signature over the database's date to OUT.7z.sig (key: an
      Ed25519 seed as 64 hex digits; default the build's test key).
  dbgen service [--size small|sample|large] [--date yyyy-mm-dd]
                [--signing-key FILE|none] DIR
      Fills DIR as vantrix-service --root serves it: for arch 32 and 64 the
      sample database new machines ship (default size sample, seed 1, every
      Windows version), dated --date (default today, UTC), packed under each
      Windows code's name as DIR/database/Drivers<ARCH>-<OS>.7z with its MD5
      and signature beside it, and DIR/database/lastupdate.txt with the date. A sample PC
      updated from DIR keeps its offers and gains the hand-picked ones
      released since its database (dated 2024-03-15). The packages of the
      hand-picked offers go to DIR/downloads under their download names;
      every other package the databases list gets a placeholder there whose
      MD5 is the listed one.
  dbgen packages [--date yyyy-mm-dd] DIR
      Writes only the hand-picked offers' packages, for both architectures, into DIR.
  dbgen --help
)";

// Usage errors return 2, while the commands return 1 when writing or packing fails, so callers can
// tell a bad command line from a failed run.
int Usage(const char* why) {
  std::fprintf(stderr, "dbgen: %s\n\n%s", why, kHelp);
  return 2;
}

// Options may come in any order; the first argument not starting with '-' is the output path and a
// second one is rejected. Numbers for --rows and --seed are not validated: non-numeric text parses
// as 0.
int Db(const std::vector<std::string>& args) {
  vx::dbgen::DbOptions opt;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the option's value, so the loop does not see the value again; returns null
    // when the option is the last argument.
    auto value = [&]() -> const std::string* {
      return i + 1 < args.size() ? &args[++i] : nullptr;
    };
    const std::string* v = nullptr;
    if (a == "--size") {
      if (!(v = value())) return Usage("--size needs a value");
      if (*v == "small") opt.size = vx::dbgen::DbSize::kSmall;
      else if (*v == "sample") opt.size = vx::dbgen::DbSize::kSample;
      else if (*v == "large") opt.size = vx::dbgen::DbSize::kLarge;
      else return Usage("unknown size");
    } else if (a == "--rows") {
      if (!(v = value())) return Usage("--rows needs a value");
      opt.rows = std::atoll(v->c_str());
    } else if (a == "--seed") {
      if (!(v = value())) return Usage("--seed needs a value");
      opt.seed = std::strtoull(v->c_str(), nullptr, 10);
    } else if (a == "--arch") {
      // The string is checked before atoi, so only "32" or "64" can reach opt.arch.
      if (!(v = value()) || (*v != "32" && *v != "64")) return Usage("--arch is 32 or 64");
      opt.arch = std::atoi(v->c_str());
    } else if (a == "--os") {
      if (!(v = value())) return Usage("--os needs a value");
      if (*v == "all") {
        opt.os = 0;
      } else {
        // For example "81" parses to 81, which is in kWindowsCodes; "9" or "abc" (parsed as 0)
        // match no code and are rejected.
        int code = std::atoi(v->c_str());
        bool known = false;
        for (int c : vx::dbgen::kWindowsCodes) known |= c == code;
        if (!known) return Usage("--os is all, 5, 6, 7, 8, 81 or 10");
        opt.os = code;
      }
    } else if (a == "--date") {
      if (!(v = value())) return Usage("--date needs a value");
      opt.date = *v;
    } else if (a == "--pci-ids") {
      if (!(v = value())) return Usage("--pci-ids needs a value");
      opt.pci_ids = *v;
    } else if (a == "--usb-ids") {
      if (!(v = value())) return Usage("--usb-ids needs a value");
      opt.usb_ids = *v;
    } else if (a == "--packages") {
      if (!(v = value())) return Usage("--packages needs a folder");
      opt.packages_dir = *v;
    } else if (!a.empty() && a[0] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else if (out.empty()) {
      out = a;
    } else {
      return Usage("more than one output file");
    }
  }
  if (out.empty()) return Usage("no output file");
  std::string error;
  int64_t rows = 0;
  // rows receives the count actually written, which with --rows absent is the size's default.
  if (!vx::dbgen::WriteDriverDatabase(opt, out, &error, &rows)) {
    std::fprintf(stderr, "dbgen: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %lld driver rows\n", out.c_str(), static_cast<long long>(rows));
  return 0;
}

// Writes archive + ".sig" with the seed in key_file (empty: no signature).
bool SignArchive(const std::filesystem::path& archive, const std::string& date,
                 const std::filesystem::path& key_file) {
  // An empty key path is what "--signing-key none" produces; the archive is then left unsigned and
  // this still counts as success.
  if (key_file.empty()) return true;
  auto seed = vx::ReadSigningSeed(key_file);
  // An unreadable seed and a failed signature fall through to the same message.
  auto signature = seed ? vx::SignDatabaseArchive(archive, date, *seed) : std::nullopt;
  if (!signature) {
    std::fprintf(stderr, "dbgen: cannot sign %s dated %s with %s\n", archive.c_str(),
                 date.c_str(), key_file.c_str());
    return false;
  }
  // The signature goes to archive + kSignatureSuffix; concat works on a copy, so archive itself is
  // unchanged.
  std::ofstream out(std::filesystem::path(archive).concat(vx::kSignatureSuffix), std::ios::binary);
  out << vx::FormatDatabaseSignature(*signature);
  // If the file could not be opened the stream is already failed, so flush reports false and the
  // caller exits with 1.
  return static_cast<bool>(out.flush());
}

// "--signing-key FILE|none" at args[i]; consumes it.
bool SigningKeyOption(const std::vector<std::string>& args, size_t& i,
                      std::filesystem::path& key) {
  // When "--signing-key" is the last argument it is not consumed, so the caller sees it as an
  // ordinary argument and rejects the command line.
  if (args[i] != "--signing-key" || i + 1 >= args.size()) return false;
  const std::string& v = args[++i];
  key = v == "none" ? std::filesystem::path() : std::filesystem::path(v);
  return true;
}

int Archive(const std::vector<std::string>& args) {
  // Signing is on by default with the build's key file; only "none" turns it off.
  std::filesystem::path key = VX_DATABASE_SECRET_FILE;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i)
    if (!SigningKeyOption(args, i, key)) files.push_back(args[i]);
  // Exactly two arguments besides the key option: the database first, then the archive path.
  if (files.size() != 2) return Usage("archive needs DB and OUT.7z");
  std::string date;
  {
    vx::SqliteDb db;
    // The date signed over comes from the database's own settings row; if the database cannot be
    // opened the date stays empty and WriteDatabaseArchive reports the failure.
    if (db.Open(files[0], /*read_only=*/true, /*create=*/false) == 0)
      date = vx::Trim(vx::ReadDatabaseSetting(db, "date"));
  }
  std::string md5, error;
  if (!vx::dbgen::WriteDatabaseArchive(files[0], files[1], &md5, &error)) {
    std::fprintf(stderr, "dbgen: %s\n", error.c_str());
    return 1;
  }
  // Signing comes after packing because the signature covers the finished archive file together
  // with the date.
  if (!key.empty() && !SignArchive(files[1], date, key)) return 1;
  // Only the MD5 goes to standard output, so a script can capture it directly.
  std::printf("%s\n", md5.c_str());
  return 0;
}

// gmtime_r gives the UTC date, so the service date does not depend on the local time zone.
std::string TodayUtc() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  // "yyyy-mm-dd" is 10 characters plus the terminator, well within the 16-byte buffer.
  std::strftime(buf, sizeof(buf), "%Y-%m-%d", &tm);
  return buf;
}

// The packages of the hand-picked offers of both architectures.
int WritePackages(vx::dbgen::DbOptions opt, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A failure to create the folder is not reported here; it shows up as the first package that
  // cannot be written.
  fs::create_directories(dir, ec);
  for (int arch : {32, 64}) {
    opt.arch = arch;
    // os 0 makes SamplePackages return the hand-picked packages for every Windows version.
    opt.os = 0;
    for (const auto& p : vx::dbgen::SamplePackages(opt)) {
      // trunc replaces any file of that name, unlike the placeholder writing of
      // WriteDriverDatabase, which keeps existing files; this lets real packages overwrite
      // placeholders.
      std::ofstream out(dir / p.file_name, std::ios::binary | std::ios::trunc);
      out << vx::dbgen::PackageArchive(p.file_name, p.files);
      if (!out.flush()) {
        std::fprintf(stderr, "dbgen: cannot write %s\n", (dir / p.file_name).c_str());
        return 1;
      }
    }
  }
  return 0;
}

int Packages(const std::vector<std::string>& args) {
  vx::dbgen::DbOptions opt;
  opt.size = vx::dbgen::DbSize::kSample;
  // A date far in the future keeps every hand-picked offer, since none can be released after it.
  opt.date = "9999-12-31";
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    // Only --date is recognised; any other argument, even one starting with '-', is taken as the
    // folder, and a trailing "--date" with no value becomes the folder.
    if (args[i] == "--date" && i + 1 < args.size())
      opt.date = args[++i];
    else if (dir.empty())
      dir = args[i];
    else
      return Usage("more than one folder");
  }
  if (dir.empty()) return Usage("packages needs DIR");
  return WritePackages(opt, dir);
}

int Service(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  vx::dbgen::DbOptions opt;
  opt.size = vx::dbgen::DbSize::kSample;
  // By default the service databases include every hand-picked offer released up to today.
  opt.date = TodayUtc();
  opt.seed = vx::dbgen::kSampleSeed;
  std::string dir;
  std::filesystem::path key = VX_DATABASE_SECRET_FILE;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (SigningKeyOption(args, i, key)) {
      continue;
    } else if (a == "--size" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (v == "small") opt.size = vx::dbgen::DbSize::kSmall;
      else if (v == "sample") opt.size = vx::dbgen::DbSize::kSample;
      else if (v == "large") opt.size = vx::dbgen::DbSize::kLarge;
      else return Usage("unknown size");
    } else if (a == "--date" && i + 1 < args.size()) {
      opt.date = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else if (dir.empty()) {
      dir = a;
    } else {
      return Usage("more than one folder");
    }
  }
  if (dir.empty()) return Usage("service needs DIR");
  std::error_code ec;
  const fs::path database = fs::path(dir) / "database";
  opt.packages_dir = fs::path(dir) / "downloads";
  // An error here is not reported directly; it surfaces when the database file cannot be created.
  fs::create_directories(database, ec);
  // Every Windows code gets the whole database rather than a cut: cutting
  // the sample leaves a code a sixth of its rows or less, below the program's
  // 10000-row check, and padding it with more packages would give the
  // sample PCs offers their shipped database never made (measured: three
  // more on the desktop, two on the laptop).
  for (int arch : {32, 64}) {
    opt.arch = arch;
    opt.os = 0;
    // For arch 64 this gives Drivers64-all.db and Drivers64-all.7z as temporary files, and
    // Drivers64-10.7z and the like as the published copies.
    const std::string prefix = "Drivers" + std::to_string(arch) + "-";
    const fs::path db = database / (prefix + "all.db");
    const fs::path packed = database / (prefix + "all.7z");
    std::string error, md5;
    // Short-circuit: packing runs only after the database was written, and either failure leaves
    // its message in error.
    if (!vx::dbgen::WriteDriverDatabase(opt, db, &error) ||
        !vx::dbgen::WriteDatabaseArchive(db, packed, &md5, &error)) {
      std::fprintf(stderr, "dbgen: %s\n", error.c_str());
      return 1;
    }
    // The unpacked database is not published; only the archives stay in DIR/database.
    fs::remove(db, ec);
    for (int os : vx::dbgen::kWindowsCodes) {
      const fs::path archive = database / (prefix + std::to_string(os) + ".7z");
      const fs::path md5_file = fs::path(archive).concat(".md5");
      // Every Windows code gets a byte-identical copy, so all share the one MD5 printed below;
      // overwrite_existing lets a rerun replace earlier output.
      fs::copy_file(packed, archive, fs::copy_options::overwrite_existing, ec);
      // ec is reused: the MD5 file is copied only if the archive copy succeeded, and the single
      // check below covers both.
      if (!ec)
        fs::copy_file(fs::path(packed).concat(".md5"), md5_file,
                      fs::copy_options::overwrite_existing, ec);
      if (ec) {
        std::fprintf(stderr, "dbgen: cannot write %s: %s\n", archive.c_str(),
                     ec.message().c_str());
        return 1;
      }
      // Each copy is signed on its own because the signature file is named after its archive; all
      // are signed over opt.date, the date lastupdate.txt gets.
      if (!SignArchive(archive, opt.date, key)) return 1;
      std::printf("%s %s\n", archive.filename().c_str(), md5.c_str());
    }
    // The temporary all.7z and its .md5 are removed once every code has its copy; removal errors
    // are ignored.
    fs::remove(packed, ec);
    fs::remove(fs::path(packed).concat(".md5"), ec);
  }
  std::ofstream(database / "lastupdate.txt") << opt.date << "\n";
  // Runs after both databases have placed placeholders in downloads, so the real hand-picked
  // packages, written with trunc, replace any placeholder of the same name. WritePackages sets
  // arch itself, so the arch left from the loop does not matter.
  return WritePackages(opt, std::filesystem::path(dir) / "downloads");
}

}  // namespace

// The first argument selects the command and the rest go to its handler unchanged; the exit code
// is the handler's 0, 1 or 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command");
  std::string command = args[0];
  args.erase(args.begin());
  // Help is recognised only in place of a command; "db --help" is rejected by Db as an unknown
  // option.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (command == "db") return Db(args);
  if (command == "archive") return Archive(args);
  if (command == "service") return Service(args);
  if (command == "packages") return Packages(args);
  return Usage(("unknown command " + command).c_str());
}
