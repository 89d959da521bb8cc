#include "safety/device.h"

#include <nlohmann/json.hpp>

namespace safety {

void to_json(nlohmann::json& j, const Device& d) {
  j = nlohmann::json{{"path", d.Path},         {"name", d.Name},         {"manufacturer", d.Manufacturer},
                     {"serial", d.Serial},     {"identity", d.Identity}, {"capacity", d.Capacity},
                     {"usb", d.USB},           {"physical", d.Physical}, {"read_only", d.ReadOnly},
                     {"system", d.System},     {"known", d.Known}};
}

void from_json(const nlohmann::json& j, Device& d) {
  auto get = [&](const char* key, auto& field) {
    if (auto it = j.find(key); it != j.end()) it->get_to(field);
  };
  get("path", d.Path);
  get("name", d.Name);
  get("manufacturer", d.Manufacturer);
  get("serial", d.Serial);
  get("identity", d.Identity);
  get("capacity", d.Capacity);
  get("usb", d.USB);
  get("physical", d.Physical);
  get("read_only", d.ReadOnly);
  get("system", d.System);
  get("known", d.Known);
}

base::Error Validate(const Device& d, std::int64_t required) {
  if (!d.Known || d.Path.empty() || d.Serial.empty() || d.Identity.empty()) {
    return base::Error::New("the drive's identity or system status could not be confirmed");
  }
  if (!d.Physical || !d.USB) return base::Error::New("only physical USB drives are allowed");
  if (d.System) return base::Error::New("this drive contains storage used by the operating system");
  if (d.ReadOnly) return base::Error::New("this drive is write protected");
  if (d.Capacity < kMinimumCapacity || required < 0 || required > d.Capacity) {
    return base::Error::New("this drive does not have enough capacity");
  }
  return {};
}

base::Error Match(const Device& selected, const Device& current, std::int64_t required) {
  if (base::Error err = Validate(current, required)) return err;
  if (selected.Path != current.Path || selected.Serial != current.Serial || selected.Identity != current.Identity ||
      selected.Capacity != current.Capacity) {
    return base::Error::New("the USB drive changed or was reconnected; select it again");
  }
  return {};
}

base::Result<Device> Find(const std::vector<Device>& list, const Device& selected, std::int64_t required) {
  const Device* found = nullptr;
  for (const Device& d : list) {
    if (d.Path != selected.Path) continue;
    if (found) return base::Fail(base::Error::New("ambiguous physical device"));
    found = &d;
  }
  if (!found) return base::Fail(base::Error::New("the selected USB drive is no longer connected"));
  if (base::Error err = Match(selected, *found, required)) return base::Fail(base::Errorf("USB safety check: {}", err));
  return *found;
}

}  // namespace safety
