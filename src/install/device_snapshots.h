// Device snapshots: an install is judged by the devices, not by what a
// setup program reports. The scan saved, per package, the state of every
// device the package is meant for (the "<package>.pre" record); this turns
// it into TDevice records ("before"), reads the same devices again from the
// system ("after") and compares the two.
//
// Readings of one quantity come from three places: Reg (the driver's class
// key), Drv (the installed driver node) and Dev (the device property). The
// combined value is Drv + "|" + Dev when either is known, else Reg. Dates
// and versions are brought to one form before they are combined (a date as
// the number it stands for, whatever decimal separator wrote it; a version
// through NormaliseVersion), so the same driver never reads as changed
// because one side was written under another locale.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class IniFile;

class TDevice {
 public:
  std::string Name;
  std::string DriverHash;
  std::string BaseDate;
  std::string FileDescription;
  std::string HardwareID;
  std::string HardwareIDRaw;
  std::string DeviceID;
  std::string EnumKey;
  std::string Vendor;
  std::string Version;
  std::string Date;
  std::string Installer;
  std::string DeviceIniSection;
  std::string RegDriverDate, DrvDriverDate, DevDriverDate;
  std::string RegDriverVersion, DrvDriverVersion, DevDriverVersion;
  std::string RegProvider, DrvProvider, DevProvider;
  std::string RegManufacturer, DrvManufacturer, DevManufacturer;
  std::string DateHashInitial, DateHashCurrent;
  std::string VersionHashInitial, VersionHashCurrent;
  std::string ProviderHashInitial, ProviderHashCurrent;
  std::string ManufacturerHashInitial, ManufacturerHashCurrent;
  std::string InfSectionInitial, InfSectionCurrent;
  std::string InfPathInitial, InfPathCurrent;
  std::string FilesHashInitial, FilesHashCurrent;
  double InstallInitial = 0;
  double InstallCurrent = 0;
  std::vector<std::string> CandidateLines;
  std::vector<std::string> BeforeLines;
  std::vector<std::string> AfterLines;
  std::vector<std::string> FilesBefore;
  std::vector<std::string> FilesAfter;
  std::vector<std::string> ScanLines;
  std::optional<std::vector<std::string>> DumpLines;  // made by the first Dump
  std::string DetectedUpdate;
  bool FullHID = false;
  std::string DriverKey;
  bool NeedRestart = false;
  bool IsConnectedInitial = false;
  bool IsConnectedCurrent = false;
  bool IsInstalled = false;
  bool Found = false;

  // Hashes the driver's files: before (FilesBefore, FilesHashInitial) or
  // after (FilesAfter, FilesHashCurrent).
  void UpdateFiles(bool before);
  // Compares before and after (all eight checks, in order), appending the
  // words of the differences to DetectedUpdate. True when anything changed.
  bool CheckUpdated(bool with_files);
  // The device as "key=value" lines under "[<section>-<suffix>]".
  const std::vector<std::string>& Dump(std::string_view suffix);
};

using TDeviceList = std::vector<std::unique_ptr<TDevice>>;

struct CollectResult {
  TDeviceList devices;
  bool has_network_device = false;
  bool all_connected = true;
  bool any_changed = false;
};

// The target devices of a package from its ".pre" record in base_dir
// (default: BaseDir), with a first after-snapshot.
CollectResult CollectDevices(std::string_view package_name,
                             const std::filesystem::path& base_dir = {});

// Fills the before-state of the device from the record.
void ExtractSnapshot(const IniFile& snapshot, TDevice& device);
void GenerateInitialMultiHashes(const IniFile& ini, std::string_view section, TDevice& device);
void GenerateCurrentMultiHashes(const IniFile& ini, std::string_view section, TDevice& device);

// Reads every device again. False (logged) when the system's device set
// cannot be opened: nothing is read and the caller sees no change.
bool GetCurrentSnapshot(TDeviceList& devices, bool with_files, bool quiet);

// The wait before a device that was not found is looked for again (tests
// shorten it).
void SetSnapshotRetryDelay(std::chrono::milliseconds delay);

// A fresh snapshot, then CheckUpdated for every device (all of them).
bool IsAnyDeviceUpdated(TDeviceList& devices);

// The one text form of a date reading: the number it stands for, written
// with "."; empty for "", "0" and the number 0. Text that is no number is
// kept as it stands.
std::string DateReadingText(std::string_view reading);
// The one text form of a version reading (NormaliseVersion); empty for no
// reading ("", and versions of zeros only, as a driver without one reports).
std::string VersionReadingText(std::string_view reading);

}  // namespace vx
