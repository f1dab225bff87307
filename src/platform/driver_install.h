// Installing drivers from INF files: the newdev calls (install a driver for
// the devices with a hardware id, stage and install a whole INF) and the
// advpack/setupapi calls that run an INF's DefaultInstall section. Windows
// answers through newdev.dll, advpack.dll and setupapi.dll, loaded by name;
// the simulated machine does the INF work on its folder (model choice, file
// copies, inf\oemN.inf, the class key, pending restarts).
//
// Failures carry the code the Windows call would report (GetLastError),
// and the advpack calls answer HRESULTs, because callers log and branch on
// those exact numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/processes.h"
#include "platform/result.h"

namespace vx::platform {

// Codes of the driver installation calls (winerror.h facts).
enum : uint32_t {
  kErrorWrongInfStyle = 0xE0000100,                 // ERROR_WRONG_INF_STYLE
  kErrorNoCatalogForOemInf = 0xE000022F,            // ERROR_NO_CATALOG_FOR_OEM_INF
  kErrorInWow64 = 0xE0000235,                       // ERROR_IN_WOW64
  kErrorAuthenticodeTrustNotEstablished = 0xE0000244,
  kErrorSuccessRebootRequired = 3010,               // ERROR_SUCCESS_REBOOT_REQUIRED
};

// Flags of the calls.
enum : uint32_t {
  kInstallFlagForce = 0x1,     // INSTALLFLAG_FORCE
  kDiirFlagForceInf = 0x2,     // DIIRFLAG_FORCE_INF
  kRscFlagInf = 0x1,           // RSC_FLAG_INF
  kRscFlagQuiet = 0x4,         // RSC_FLAG_QUIET
};

// HRESULTs of the advpack calls.
enum : uint32_t {
  kSOk = 0,
  kSAsynchronous = 0x000401E8,
  kEFail = 0x80004005,
  kEInvalidArg = 0x80070057,
  kEUnexpected = 0x8000FFFF,
};

// HRESULT_FROM_WIN32.
inline uint32_t HresultFromWin32(uint32_t code) {
  return code == 0 ? 0 : (code & 0xFFFF) | 0x80070000;
}

// UpdateDriverForPlugAndPlayDevices: installs the INF's best driver on every
// present device with that hardware or compatible id. The value is the
// call's reboot output. Fails with kErrorFileNotFound (no INF),
// kErrorNoSuchDevinst (no such device), kErrorInWow64 (32-bit caller on
// 64-bit Windows), the INF's syntax or signature code, or the code of a
// failed copy or registry write.
Result<bool> UpdateDriverForPlugAndPlayDevices(std::string_view hardware_id,
                                               std::string_view inf_path, uint32_t flags);

// DiInstallDriver: stages the INF (inf\oemN.inf) and installs it on the
// present devices it matches. The value is the reboot output.
Result<bool> DiInstallDriver(std::string_view inf_path, uint32_t flags);

// InstallHinfSectionW with a command text "SECTION MODE PATH" (e.g.
// "DefaultInstall 128 "C:\x\a.inf""). Windows reports nothing; the status
// says what the simulated machine did, for tests.
Status InstallHinfSection(std::string_view command_text);

// LaunchINFSectionExA with "PATH,SECTION,,FLAGS" (an empty section means
// DefaultInstall). Answers an HRESULT: S_OK, or E_FAIL.
uint32_t LaunchInfSectionEx(std::string_view command_text);

// RunSetupCommandA for an INF (kRscFlagInf): runs its DefaultInstall section
// from folder. Answers 0, ERROR_SUCCESS_REBOOT_REQUIRED, S_ASYNCHRONOUS
// (with *process naming the process to wait for) or an error HRESULT.
uint32_t RunSetupCommand(std::string_view command, std::string_view section,
                         std::string_view folder, uint32_t flags, ProcessId* process);

}  // namespace vx::platform
