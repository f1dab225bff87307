// Our own device class icons, for the classes whose icon the system's
// class image list does not give (Wine gives none): which of our pictures
// stands for a device, from its setup class GUID, its class name and, for
// network adapters, its name (a wireless adapter shares the Net class).
#pragma once

#include <string>
#include <string_view>

namespace vx {

enum class ClassIcon {
  kUnknown,
  kDisplay,
  kAudio,
  kNet,
  kWifi,
  kUsb,
  kStorage,
  kSystem,
  kKeyboard,
  kMouse,
  kPrinter,
  kCamera,
  kBluetooth,
  kMonitor,
  kCdrom,
  kBattery,
};

// The GUID is matched without regard to case or braces; a GUID we do not
// know falls back to the class name, and that to kUnknown.
ClassIcon ClassIconFor(std::string_view class_guid, std::string_view class_name,
                       std::string_view device_name = {});

// The picture's resource name: "class_display_32", "class_usb_16", ...
// (size 32 or 16; any other size is taken as 32).
std::string ClassIconPicture(ClassIcon icon, int size);

}  // namespace vx
