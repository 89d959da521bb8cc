/*
 * Implements the Windows back end over a win32::Api facade, so the same code runs against the real
 * system or a simulated machine. Prepare and Open both rediscover the disks and require the chosen
 * device to be found again before they act. Prepare then locks and dismounts every volume on the
 * device's disk number and keeps those handles in locks_, which Close (and Release through it)
 * unlocks and closes. Open wraps the raw disk in a RawDiskFile, and CheckHandle and Flush
 * recognise that type to re-check or sync it.
 */
#include "device/native.h"

#include "device/discovery.h"
#include "device/raw_disk_file.h"
#include "device/storage.h"

namespace device {

std::unique_ptr<Backend> New() { return NewNative(win32::Current()); }
std::unique_ptr<Native> NewNative(win32::Api& api) { return std::make_unique<Native>(api); }

base::Result<std::vector<safety::Device>> Native::Discover(const base::Context& ctx) { return discover(api_, ctx); }

base::Error Native::Prepare(const base::Context& ctx, const safety::Device& device) {
  auto list = discover(api_, ctx);
  if (!list) return list.error();
  if (auto found = safety::Find(*list, device, 0); !found) return found.error();
  auto disk = diskNumber(api_, device.Path);
  if (!disk) return disk.error();
  auto vols = volumes(api_);
  if (!vols) return vols.error();
  // Only volumes with an extent on this disk are handled, and such a volume that spans more than
  // one disk stops Prepare with an error.
  for (const auto& v : *vols) {
    for (auto n : v.disks) {
      if (n != *disk) continue;
      if (v.disks.size() != 1) return base::Error::New("multi-disk volumes are blocked");
      auto h = handle(api_, v.path, win32::kGenericRead | win32::kGenericWrite);
      if (!h) return h.error();
      // The handle is stored before the lock is tried, so Close still releases it when the lock or
      // the dismount fails; for example, a failed dismount of the first volume leaves exactly one
      // held handle.
      locks_.push_back(std::move(*h));
      // The lock is refused while files on the volume are in use, so the message asks the user to
      // close them.
      if (auto err = ioctl(locks_.back(), win32::kFsctlLockVolume, {}, {})) {
        return base::Errorf("close files on the USB drive and try again: {}", err);
      }
      if (auto err = ioctl(locks_.back(), win32::kFsctlDismountVolume, {}, {})) return err;
    }
  }
  return {};
}

base::Result<std::unique_ptr<File>> Native::Open(const base::Context& ctx, const safety::Device& device) {
  auto list = discover(api_, ctx);
  if (!list) return base::Fail(list.error());
  if (auto found = safety::Find(*list, device, 0); !found) return base::Fail(found.error());
  auto h = handle(api_, device.Path, win32::kGenericRead | win32::kGenericWrite);
  if (!h) return base::Fail(h.error());
  return std::unique_ptr<File>(std::make_unique<RawDiskFile>(std::move(*h), device.Path));
}

base::Error Native::CheckHandle(File& file, const safety::Device& device) {
  auto* drive = dynamic_cast<RawDiskFile*>(&file);
  // print starts out as a failure, so a file that is not a RawDiskFile, or whose handle is closed,
  // reports "opened physical disk changed".
  base::Result<diskFingerprint> print = base::Fail(base::Error::New("not a drive"));
  if (drive != nullptr && drive->handle().valid()) print = fingerprint(drive->handle());
  // A record's Identity is the disk fingerprint's identity, then ':', then an arrival part, so
  // only the prefix is compared; the capacity must match to the byte.
  if (!print || !device.Identity.starts_with(print->identity + ":") || device.Capacity != print->capacity) {
    return base::Error::New("opened physical disk changed");
  }
  // drive is non-null here, because print can only succeed when drive was found.
  auto desc = description(drive->handle());
  if (!desc || !desc->usb || desc->serial != device.Serial) {
    return base::Error::New("opened disk is not the selected USB drive");
  }
  return {};
}

base::Error Native::Flush(File& file) {
  auto* drive = dynamic_cast<RawDiskFile*>(&file);
  if (drive == nullptr) return file.Sync();
  return drive->Sync();
}

base::Error Native::Release(const base::Context&, const safety::Device&) { return Close(); }

base::Error Native::Close() {
  // Every held handle is unlocked and closed even after an earlier failure, and only the last
  // close error is returned. Clearing locks_ makes a second Close return no error.
  base::Error last;
  for (auto& h : locks_) {
    // Closing the handle unlocks the volume as well; its error is the one that counts.
    (void)ioctl(h, win32::kFsctlUnlockVolume, {}, {});
    if (auto err = h.Close()) last = err;
  }
  locks_.clear();
  return last;
}

}  // namespace device
