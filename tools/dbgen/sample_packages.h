// The driver packages behind the sample database's hand-picked offers, as
// the service hands them out: ZIP archives (one 7z) holding an INF with its driver
// file, and for offers with an installer a script of the simulated machine
// that installs through vxsim. Their bytes are the same on every run (fixed
// times, fixed order), so the database can carry their MD5s.
//
// Installer scripts are POSIX shell scripts: they find vxsim through the
// environment variable VANTRIX_VXSIM (else on PATH) and the machine through
// VANTRIX_MACHINE, which the simulated machine sets for every program it
// starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::dbgen {

// What an offer's package does once run.
enum class PackageKind {
  kInf,            // an INF (at the installer path, or driver\<slug>.inf)
  kScript,         // setup.exe installs the INF for the offer's hardware id
  kAfterRestart,   // setup.exe leaves the change for the next restart
  kNothing,        // setup.exe changes nothing
  kMsi,            // setup.msi, which installs the INF like kScript
};

struct PackageOffer {
  std::string hardware_id;
  std::string vendor;
  std::string version;
  std::string date;  // "yyyy-mm-dd"
  std::string slug;
  std::string device_description;
  std::string installer;  // as the database names it; empty = INF package
  int arch = 64;
};

struct PackageFile {
  std::string path;  // inside the package, "/"-separated
  std::string bytes;
  bool executable = false;
};

PackageKind KindOf(const PackageOffer& offer);
// The files of the package, in archive order.
std::vector<PackageFile> SamplePackageFiles(const PackageOffer& offer);
// The files as a ZIP archive (stored, dated 2024-01-01).
std::string ZipArchive(const std::vector<PackageFile>& files);
// The files as a 7z archive (one solid stream with the copy method, no
// times). Files must not be empty.
std::string SevenZipArchive(const std::vector<PackageFile>& files);
// The package archive for a download file name: 7z for ".7z", else ZIP.
std::string PackageArchive(std::string_view file_name, const std::vector<PackageFile>& files);

}  // namespace vx::dbgen
