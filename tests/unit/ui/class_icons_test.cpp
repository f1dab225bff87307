/*
 * Tests the two pure functions behind device-class icons. ClassIconFor picks an icon from a class
 * GUID, then a class name, then a device name. ClassIconPicture turns an icon and a pixel size
 * into a picture name. The GUID cases run from a table, and each failing row prints its three
 * inputs.
 */
#include "ui/model/class_icons.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Rows pin the order of choice. A known GUID decides first, with spaces trimmed, braces optional
// and case ignored. Otherwise the class name decides, matched whole and ignoring case, so
// "Displayx" stays unknown. A Net adapter becomes kWifi when its device name contains wireless
// words, as "Wireless", "802.11" and "WLAN" do here.
TEST(ClassIconsTest, IconByGuidThenClassNameThenUnknown) {
  // device is the device's own name. Only the Net and Bluetooth rows fill it, because only the
  // network rule reads it.
  struct Case {
    const char* guid;
    const char* class_name;
    const char* device;
    ClassIcon icon;
  } cases[] = {
      // The GUID decides, in any case and with or without braces.
      {"{4d36e968-e325-11ce-bfc1-08002be10318}", "Display", "", ClassIcon::kDisplay},
      {"{4D36E968-E325-11CE-BFC1-08002BE10318}", "", "", ClassIcon::kDisplay},
      {"4d36e96c-e325-11ce-bfc1-08002be10318", "", "", ClassIcon::kAudio},
      {" {36FC9E60-C465-11CF-8056-444553540000} ", "", "", ClassIcon::kUsb},
      {"{4d36e96a-e325-11ce-bfc1-08002be10318}", "", "", ClassIcon::kStorage},
      {"{4d36e97b-e325-11ce-bfc1-08002be10318}", "", "", ClassIcon::kStorage},
      {"{4d36e97d-e325-11ce-bfc1-08002be10318}", "", "", ClassIcon::kSystem},
      {"{4d36e96b-e325-11ce-bfc1-08002be10318}", "", "", ClassIcon::kKeyboard},
      {"{745a17a0-74d3-11d0-b6fe-00a0c91efb8b}", "", "", ClassIcon::kMouse},
      {"{4d36e979-e325-11ce-bfc1-08002be10318}", "", "", ClassIcon::kPrinter},
      {"{6bdd1fc6-810f-11d0-bec7-08002be2092f}", "", "", ClassIcon::kCamera},
      {"{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}", "", "", ClassIcon::kBluetooth},
      {"{4d36e96e-e325-11ce-bfc1-08002be10318}", "", "", ClassIcon::kMonitor},
      {"{4d36e965-e325-11ce-bfc1-08002be10318}", "", "", ClassIcon::kCdrom},
      {"{72631e54-78a4-11d0-bcf7-00aa00b7b32a}", "", "", ClassIcon::kBattery},
      // The GUID wins over a class name that says otherwise.
      {"{4d36e96c-e325-11ce-bfc1-08002be10318}", "Display", "", ClassIcon::kAudio},
      // "Other devices" stays unknown whatever the name.
      {"{4d36e97e-e325-11ce-bfc1-08002be10318}", "Display", "", ClassIcon::kUnknown},
      // An unknown or missing GUID: the class name, in any case.
      {"", "MEDIA", "", ClassIcon::kAudio},
      {"{00000000-0000-0000-0000-000000000000}", "hidclass", "", ClassIcon::kMouse},
      {"not a guid", "SCSIAdapter", "", ClassIcon::kStorage},
      {"", "Image", "", ClassIcon::kCamera},
      {"", "Unknown", "", ClassIcon::kUnknown},
      {"", "", "", ClassIcon::kUnknown},
      {"", "Displayx", "", ClassIcon::kUnknown},
      // A network adapter whose name says wireless.
      {"{4d36e972-e325-11ce-bfc1-08002be10318}", "Net", "Intel(R) Ethernet Connection I219-V",
       ClassIcon::kNet},
      {"{4d36e972-e325-11ce-bfc1-08002be10318}", "Net", "Intel(R) Wireless-AC 9560",
       ClassIcon::kWifi},
      {"", "Net", "Realtek RTL8821CE 802.11ac PCIe Adapter", ClassIcon::kWifi},
      {"", "Net", "TP-Link WLAN USB Adapter", ClassIcon::kWifi},
      // Only network adapters turn wireless by name.
      {"", "Bluetooth", "Intel(R) Wireless Bluetooth(R)", ClassIcon::kBluetooth},
  };
  // Every row is checked even after a failure, and the quoted inputs show which row broke and
  // whether stray spaces were involved.
  for (const auto& c : cases) {
    EXPECT_EQ(ClassIconFor(c.guid, c.class_name, c.device), c.icon)
        << "'" << c.guid << "' '" << c.class_name << "' '" << c.device << "'";
  }
}

// Names follow "class_<icon>_<size>".
TEST(ClassIconsTest, PictureNames) {
  EXPECT_EQ(ClassIconPicture(ClassIcon::kDisplay, 32), "class_display_32");
  EXPECT_EQ(ClassIconPicture(ClassIcon::kWifi, 16), "class_wifi_16");
  EXPECT_EQ(ClassIconPicture(ClassIcon::kUnknown, 16), "class_unknown_16");
  // A size of 48 gives the _32 name, so a size other than 16 or 32 does not produce a name of its
  // own.
  EXPECT_EQ(ClassIconPicture(ClassIcon::kBattery, 48), "class_battery_32");
  // An enum value outside the known range falls back to the unknown picture but keeps the
  // requested size.
  EXPECT_EQ(ClassIconPicture(static_cast<ClassIcon>(99), 32), "class_unknown_32");
}

}  // namespace
}  // namespace vx
