/*
 * Tests the drive rules by starting from one eligible record, Good, and changing it per case. It
 * covers Validate's first-failure order and capacity edges, Match's validate-then-compare order
 * and which fields count, and Find's lookup, ambiguity and wrapped errors. Messages are compared
 * as exact text, so the constants below must stay in step with the strings in the rules.
 */
#include "safety/device.h"

#include <gtest/gtest.h>

#include <functional>

namespace safety {
namespace {

constexpr std::int64_t GiB = std::int64_t{1} << 30;

Device Good() {
  // Fields follow the Device declaration order: path, name, manufacturer, serial, identity, a 16
  // GiB capacity, then USB, Physical, ReadOnly, System and Known. USB, Physical and Known are
  // true; ReadOnly and System are false.
  return Device{
      "\\\\.\\PhysicalDrive2", "Cruzer", "SanDisk", "4C53000", "id-1", 16 * GiB, true, true, false, false, true};
}

const char* kIdentity = "the drive's identity or system status could not be confirmed";
const char* kUsb = "only physical USB drives are allowed";
const char* kSystem = "this drive contains storage used by the operating system";
const char* kReadOnly = "this drive is write protected";
const char* kCapacity = "this drive does not have enough capacity";
const char* kChanged = "the USB drive changed or was reconnected; select it again";

// The capacity cases pin the bounds. Exactly 1 GiB (1073741824 bytes) passes and one byte less
// fails, and 1000000000 bytes fails because the floor is binary. Required may equal the 16 GiB
// capacity, but not exceed it by a byte or be negative.
TEST(ValidateTest, RulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(Device&)> change;
    std::int64_t required;
    const char* want;  // nullptr: eligible
  } cases[] = {
      {"eligible", [](Device&) {}, 0, nullptr},
      {"unknown", [](Device& d) { d.Known = false; }, 0, kIdentity},
      {"no path", [](Device& d) { d.Path.clear(); }, 0, kIdentity},
      {"no serial", [](Device& d) { d.Serial.clear(); }, 0, kIdentity},
      {"no identity", [](Device& d) { d.Identity.clear(); }, 0, kIdentity},
      {"not usb", [](Device& d) { d.USB = false; }, 0, kUsb},
      {"not physical", [](Device& d) { d.Physical = false; }, 0, kUsb},
      {"usb rule before the others",
       [](Device& d) {
         // Every later rule would fail as well, so only the order of the rules decides which
         // message comes back.
         d.USB = false;
         d.System = true;
         d.ReadOnly = true;
         d.Capacity = 1;
       },
       0, kUsb},
      {"system before read-only",
       [](Device& d) {
         // Neither flag hides the other, so Validate's order alone makes the system message win.
         d.System = true;
         d.ReadOnly = true;
       },
       0, kSystem},
      {"read-only", [](Device& d) { d.ReadOnly = true; }, 0, kReadOnly},
      {"exactly 1 GiB", [](Device& d) { d.Capacity = GiB; }, 0, nullptr},
      {"1 GiB less a byte", [](Device& d) { d.Capacity = GiB - 1; }, 0, kCapacity},
      {"1 GB is not enough", [](Device& d) { d.Capacity = 1000000000; }, 0, kCapacity},
      {"required equals capacity", [](Device&) {}, 16 * GiB, nullptr},
      {"required a byte more", [](Device&) {}, 16 * GiB + 1, kCapacity},
      {"negative required", [](Device&) {}, -1, kCapacity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh Good record, so changes never carry over between cases.
    Device d = Good();
    c.change(d);
    base::Error err = Validate(d, c.required);
    if (!c.want) {
      EXPECT_FALSE(err) << err.message();
    } else {
      EXPECT_EQ(err.message(), c.want);
    }
  }
}

TEST(MatchTest, ComparesIdentityFieldsOfAValidCurrentRecord) {
  Device selected = Good();
  selected.Known = false;  // only the current record is validated
  EXPECT_FALSE(Match(selected, Good(), 0));

  // Name and Manufacturer differences are ignored. A changed path, identity, serial or capacity
  // gives the reselect message, and a read-only current record gives the validation message
  // instead.
  struct Case {
    std::function<void(Device&)> change;
    const char* want;
  } cases[] = {
      {[](Device& d) {
         d.Name = "Other";
         d.Manufacturer = "Other";
       },
       nullptr},
      {[](Device& d) { d.Path = "\\\\.\\PhysicalDrive4"; }, kChanged},  // same stick, another disk number
      {[](Device& d) { d.Identity = "id-2"; }, kChanged},
      {[](Device& d) { d.Serial = "4c53000"; }, kChanged},  // case matters
      {[](Device& d) { d.Capacity += 4096; }, kChanged},
      {[](Device& d) { d.ReadOnly = true; }, kReadOnly},  // validation first
  };
  for (const auto& c : cases) {
    Device current = Good();
    c.change(current);
    base::Error err = Match(Good(), current, 0);
    if (!c.want) {
      EXPECT_FALSE(err);
    } else {
      EXPECT_EQ(err.message(), c.want);
    }
  }
}

TEST(FindTest, LookupAndWrappedCauses) {
  Device other = Good();
  other.Path = "\\\\.\\PhysicalDrive3";

  // An empty list and a list without the selected path give the same not-connected error.
  EXPECT_EQ(Find({}, Good(), 0).error().message(), "the selected USB drive is no longer connected");
  EXPECT_EQ(Find({other}, Good(), 0).error().message(), "the selected USB drive is no longer connected");

  Device bad = Good();
  bad.ReadOnly = true;
  // Two records share the selected path, and the ambiguity is reported before the read-only one is
  // ever validated.
  EXPECT_EQ(Find({Good(), other, bad}, Good(), 0).error().message(), "ambiguous physical device");

  Device replugged = Good();
  replugged.Identity = "id-9";
  auto changed = Find({other, replugged}, Good(), 0);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message(), std::string("USB safety check: ") + kChanged);
  // The prefixed error still carries Match's own error as its cause.
  EXPECT_EQ(changed.error().Unwrap().message(), kChanged);

  EXPECT_EQ(Find({bad}, Good(), 0).error().message(), std::string("USB safety check: ") + kReadOnly);

  Device renamed = Good();
  renamed.Name = "New name";
  auto found = Find({other, renamed}, Good(), 0);
  ASSERT_TRUE(found);
  // The returned record is the list's copy, with its new name, not the selection passed in.
  EXPECT_EQ(found->Name, "New name");
}

}  // namespace
}  // namespace safety
