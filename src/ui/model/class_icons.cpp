/*
 * Picks one of our class pictures for a device. ClassIconFor normalises the class GUID and looks
 * it up in kClasses, falls back to the lower-cased class name, and ends at kUnknown. A Net result
 * becomes kWifi when the device name holds a wireless word. ClassIconPicture turns the icon into a
 * resource name through kPictureNames, indexed by the icon's enum value.
 */
#include "ui/model/class_icons.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/text.h"

namespace vx {

namespace {

// An entry with an empty name can only be found by its GUID, because the name search skips empty
// names.
struct ClassEntry {
  std::string_view guid;  // lower case, without braces
  std::string_view name;  // the class name, lower case
  ClassIcon icon;
};

// The setup classes Windows defines for the devices we offer drivers for.
constexpr ClassEntry kClasses[] = {
    {"4d36e968-e325-11ce-bfc1-08002be10318", "display", ClassIcon::kDisplay},
    {"4d36e96c-e325-11ce-bfc1-08002be10318", "media", ClassIcon::kAudio},
    {"c166523c-fe0c-4a94-a586-f1a80cfbbf3e", "audioendpoint", ClassIcon::kAudio},
    {"4d36e972-e325-11ce-bfc1-08002be10318", "net", ClassIcon::kNet},
    {"4d36e96d-e325-11ce-bfc1-08002be10318", "modem", ClassIcon::kNet},
    {"36fc9e60-c465-11cf-8056-444553540000", "usb", ClassIcon::kUsb},
    {"88bae032-5a81-49f0-bc3d-a4ff138216d6", "usbdevice", ClassIcon::kUsb},
    {"4d36e96a-e325-11ce-bfc1-08002be10318", "hdc", ClassIcon::kStorage},
    {"4d36e97b-e325-11ce-bfc1-08002be10318", "scsiadapter", ClassIcon::kStorage},
    {"4d36e967-e325-11ce-bfc1-08002be10318", "diskdrive", ClassIcon::kStorage},
    {"4d36e97d-e325-11ce-bfc1-08002be10318", "system", ClassIcon::kSystem},
    {"50127dc3-0f36-415e-a6cc-4cb3be910b65", "processor", ClassIcon::kSystem},
    {"f2e7dd72-6468-4e36-b6f1-6488f42c1b52", "firmware", ClassIcon::kSystem},
    {"4d36e96b-e325-11ce-bfc1-08002be10318", "keyboard", ClassIcon::kKeyboard},
    {"4d36e96f-e325-11ce-bfc1-08002be10318", "mouse", ClassIcon::kMouse},
    {"745a17a0-74d3-11d0-b6fe-00a0c91efb8b", "hidclass", ClassIcon::kMouse},
    {"4d36e979-e325-11ce-bfc1-08002be10318", "printer", ClassIcon::kPrinter},
    {"6bdd1fc6-810f-11d0-bec7-08002be2092f", "image", ClassIcon::kCamera},
    {"ca3e7ab9-b4c3-4ae6-8251-579ef933890f", "camera", ClassIcon::kCamera},
    {"e0cbf06c-cd8b-4647-bb8a-263b43f0f974", "bluetooth", ClassIcon::kBluetooth},
    {"4d36e96e-e325-11ce-bfc1-08002be10318", "monitor", ClassIcon::kMonitor},
    {"4d36e965-e325-11ce-bfc1-08002be10318", "cdrom", ClassIcon::kCdrom},
    {"72631e54-78a4-11d0-bcf7-00aa00b7b32a", "battery", ClassIcon::kBattery},
    // Other devices: its GUID is a known one, so no class name overrides it.
    {"4d36e97e-e325-11ce-bfc1-08002be10318", "", ClassIcon::kUnknown},
};

// Words by which a network adapter's name tells it is wireless.
constexpr std::string_view kWirelessWords[] = {"wireless", "wi-fi", "wifi", "wlan", "802.11"};

// Indexed by the ClassIcon value, so the order must follow the enum's order exactly. An icon
// beyond the array's end is drawn as "unknown".
constexpr std::array<std::string_view, 16> kPictureNames = {
    "unknown",  "display", "audio",   "net",    "wifi",      "usb",     "storage", "system",
    "keyboard", "mouse",   "printer", "camera", "bluetooth", "monitor", "cdrom",   "battery",
};

// Trims first, then lowers, then strips braces only when both are present. For example, "
// {4D36E968-E325-11CE-BFC1-08002BE10318} " becomes the bare lower-case GUID. A lone brace is kept,
// so that GUID matches no entry.
std::string GuidKey(std::string_view guid) {
  std::string key = AsciiLower(Trim(guid));
  if (key.size() >= 2 && key.front() == '{' && key.back() == '}')
    key = key.substr(1, key.size() - 2);
  return key;
}

}  // namespace

ClassIcon ClassIconFor(std::string_view class_guid, std::string_view class_name,
                       std::string_view device_name) {
  const std::string guid = GuidKey(class_guid);
  const std::string name = AsciiLower(Trim(class_name));
  // The GUID is tried first, so a known GUID wins over any class name given with it.
  auto entry = std::find_if(std::begin(kClasses), std::end(kClasses),
                            [&](const ClassEntry& c) { return c.guid == guid; });
  // With an unknown GUID, the class name " Display " becomes "display" and gives kDisplay. An
  // empty class name matches nothing here and gives kUnknown.
  if (entry == std::end(kClasses))
    entry = std::find_if(std::begin(kClasses), std::end(kClasses),
                         [&](const ClassEntry& c) { return !c.name.empty() && c.name == name; });
  const ClassIcon icon = entry != std::end(kClasses) ? entry->icon : ClassIcon::kUnknown;
  // Only a Net result is checked, and modems map to Net too. The match is a substring match on the
  // lower-cased name: "USB Wi-Fi Adapter" contains "wi-fi" and gives kWifi.
  if (icon == ClassIcon::kNet) {
    const std::string lower = AsciiLower(device_name);
    for (std::string_view word : kWirelessWords)
      if (lower.find(word) != std::string::npos) return ClassIcon::kWifi;
  }
  return icon;
}

// A size of 16 gives "_16", and any other size gives "_32". For example, kCdrom at 16 gives
// "class_cdrom_16".
std::string ClassIconPicture(ClassIcon icon, int size) {
  const auto index = static_cast<size_t>(icon);
  const std::string_view name =
      index < kPictureNames.size() ? kPictureNames[index] : kPictureNames[0];
  return "class_" + std::string(name) + (size == 16 ? "_16" : "_32");
}

}  // namespace vx
