// A headless application with the brand theme and one 850 by 620 window, for the
// creator view and pop-up tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/headless.h"
#include "gui/window.h"
#include "safety/device.h"
#include "ui/theme.h"

namespace viewtest {

// Builds a device that looks like a USB physical disk with a fixed 32 GB capacity. The number only
// changes the Windows-style path, and Identity is derived from the serial, so two drives that
// share the default serial also share an identity.
inline safety::Device drive(int number, std::string name = "SanDisk Ultra", std::string serial = "4C530001230918116") {
  safety::Device d;
  d.Path = "\\\\.\\PhysicalDrive" + std::to_string(number);
  d.Name = std::move(name);
  d.Manufacturer = "SanDisk";
  d.Serial = std::move(serial);
  d.Identity = "usbstor#" + d.Serial;
  d.Capacity = 32'000'000'000;
  d.USB = d.Physical = true;
  return d;
}

// Installs the brand theme in the dark variant; show calls LayoutNow, so positions and visibility
// can be asked for right after it returns.
class HeadlessWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = gui::NewHeadlessApp("test.tarlume.creator-view");
    app_->Settings().SetTheme(std::make_shared<ui::brandTheme>());
    app_->Settings().SetThemeVariant(gui::kVariantDark);
    window_ = app_->NewWindow("Tarlume USB Creator");
  }

  void show(gui::CanvasObjectPtr content, gui::Size size = {850, 620}) {
    window_->SetContent(std::move(content));
    window_->Resize(size);
    window_->Show();
    window_->LayoutNow();
  }

  gui::HeadlessDriver& driver() { return *app_->Headless(); }
  static std::string text(const gui::CanvasObjectPtr& object) { return gui::HeadlessDriver::TextOf(object); }
  bool visible(const gui::CanvasObjectPtr& object) { return driver().IsVisible(object); }
  static bool enabled(const gui::CanvasObjectPtr& object) { return gui::HeadlessDriver::IsEnabled(object); }

  std::unique_ptr<gui::App> app_;
  std::shared_ptr<gui::Window> window_;
};

// Every object of type T inside `root` (visible or not), in tree order.
template <typename T>
std::vector<std::shared_ptr<T>> findAll(const gui::CanvasObjectPtr& root) {
  // Depth-first, each parent before its children; a null root gives an empty list, and the
  // children of a matching object are still searched.
  std::vector<std::shared_ptr<T>> out;
  if (!root) return out;
  if (auto hit = std::dynamic_pointer_cast<T>(root)) out.push_back(hit);
  for (auto& child : root->Children()) {
    auto more = findAll<T>(child);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

}  // namespace viewtest
