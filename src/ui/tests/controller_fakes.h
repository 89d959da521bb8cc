// Test doubles for the creator controller: a drive back end whose discoveries the test
// scripts and can hold, a scripted worker session, and a window on a headless app.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "device/mock.h"
#include "gui/app.h"
#include "gui/button.h"
#include "gui/headless.h"
#include "gui/window.h"
#include "release/codec.h"
#include "ui/assets.h"
#include "ui/controller.h"
#include "ui/tests/fake_clock.h"
#include "ui/theme.h"

namespace ui::testing {

inline safety::Device usbDrive(int n, std::int64_t capacity = 16'008'609'792) {
  safety::Device d;
  d.Path = "\\\\.\\PhysicalDrive" + std::to_string(n);
  d.Name = "Stick " + std::to_string(n);
  d.Manufacturer = "Kingmax";
  d.Serial = "KM-000" + std::to_string(n);
  d.Identity = "identity-" + std::to_string(n);
  d.Capacity = capacity;
  d.USB = true;
  d.Physical = true;
  d.Known = true;
  return d;
}

// Answers each discovery with the current list or failure; while held, a discovery
// waits until released or its context ends.
class fakeBackend final : public device::Backend {
 public:
  void Set(std::vector<safety::Device> drives) {
    std::lock_guard lock(mu_);
    drives_ = std::move(drives);
    failure_ = {};
  }
  void Fail(base::Error err) {
    std::lock_guard lock(mu_);
    failure_ = std::move(err);
  }
  void Hold(bool hold) {
    std::lock_guard lock(mu_);
    held_ = hold;
    cv_.notify_all();
  }
  int Discoveries() {
    std::lock_guard lock(mu_);
    return discoveries_;
  }
  // Runs when a discovery returns, on its task.
  std::function<void()> onReturn;

  base::Result<std::vector<safety::Device>> Discover(const base::Context& ctx) override {
    auto wake = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    ++discoveries_;
    cv_.wait(lock, [&] { return !held_ || ctx.Done(); });
    if (onReturn) onReturn();
    if (ctx.Done()) return base::Fail(ctx.Err());
    if (failure_) return base::Fail(failure_);
    return drives_;
  }
  base::Error CheckHandle(device::File&, const safety::Device&) override { return unused(); }
  base::Error Close() override { return {}; }
  base::Error Flush(device::File&) override { return unused(); }
  base::Result<std::unique_ptr<device::File>> Open(const base::Context&, const safety::Device&) override {
    return base::Fail(unused());
  }
  base::Error Prepare(const base::Context&, const safety::Device&) override { return unused(); }
  base::Error Release(const base::Context&, const safety::Device&) override { return unused(); }

 private:
  static base::Error unused() { return base::Error::New("not used by the window"); }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<safety::Device> drives_;
  base::Error failure_;
  bool held_ = false;
  int discoveries_ = 0;
};

// A worker session whose Write reports the stages the test feeds it and ends with the
// result the test gives, or with the context's error.
class fakeSession final : public writerSession {
 public:
  struct script {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> stages;
    bool finished = false;
    base::Error result;
    int skips = 0;
    bool closed = false;
    std::optional<imaging::Request> request;

    void Report(std::string stage) {
      std::lock_guard lock(mu);
      stages.push_back(std::move(stage));
      cv.notify_all();
    }
    void Finish(base::Error err = {}) {
      std::lock_guard lock(mu);
      finished = true;
      result = std::move(err);
      cv.notify_all();
    }
  };
  explicit fakeSession(std::shared_ptr<script> s) : s_(std::move(s)) {}

  base::Error Write(const base::Context& ctx, const imaging::Request& request,
                    const release::Progress& progress) override {
    auto wake = ctx.OnDone([this] {
      std::lock_guard lock(s_->mu);
      s_->cv.notify_all();
    });
    std::unique_lock lock(s_->mu);
    s_->request = request;
    while (true) {
      s_->cv.wait(lock, [&] { return !s_->stages.empty() || s_->finished || ctx.Done(); });
      if (ctx.Done()) return ctx.Err();
      if (!s_->stages.empty()) {
        std::string stage = std::move(s_->stages.front());
        s_->stages.pop_front();
        lock.unlock();
        progress(stage, 0, 1);
        lock.lock();
        continue;
      }
      return s_->result;
    }
  }
  base::Error SkipVerification() override {
    std::lock_guard lock(s_->mu);
    ++s_->skips;
    return {};
  }
  void Close() override {
    std::lock_guard lock(s_->mu);
    s_->closed = true;
  }

 private:
  std::shared_ptr<script> s_;
};

// The first button with this text inside object (visible or not).
inline std::shared_ptr<gui::Button> findButton(const gui::CanvasObjectPtr& object, const std::string& text) {
  if (!object) return nullptr;
  if (auto b = std::dynamic_pointer_cast<gui::Button>(object); b && b->Text() == text) return b;
  for (auto& child : object->Children()) {
    if (auto found = findButton(child, text)) return found;
  }
  return nullptr;
}

// The practice window (one simulated drive, found but not chosen) on a headless app in the
// brand's theme, started as the program starts it and past its first scan.
struct practiceWindow {
  practiceWindow() {
    app->Settings().SetTheme(std::make_shared<brandTheme>());
    LoadBrandFonts();
    window = app->NewWindow(kWindowTitle);
    window->Resize({850, 620});
    auto backend = std::make_shared<fakeBackend>();
    backend->Set({device::Mock::Record()});
    windowServices services = realServices();
    services.clock = &clock;
    services.backend = backend;
    services.cache = std::make_shared<release::SessionCache>();
    ctl = std::make_unique<creatorController>(*app, window, true, services);
    ctl->Start();
    window->Show();
    for (int i = 0; i < 2000 && ctl->scanInFlight(); ++i) {
      app->Headless()->Drain();
      clock.Advance(std::chrono::milliseconds(200));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::unique_ptr<gui::App> app = gui::NewHeadlessApp(kAppID);
  fakeClock clock;
  std::shared_ptr<gui::Window> window;
  std::unique_ptr<creatorController> ctl;
};

}  // namespace ui::testing
