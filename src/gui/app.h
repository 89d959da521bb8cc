// The application object: identifier, settings (theme and variant), icon, windows, the
// event loop and the run-on-GUI-thread queue. One exists per process at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/poster.h"
#include "gui/resource.h"
#include "gui/theme.h"

namespace gui {

class Animation;
class HeadlessDriver;
class Platform;
class PostQueue;
class Window;
class App;

std::unique_ptr<App> NewHeadlessApp(std::string id);

class Settings {
 public:
  ThemePtr Theme() const;
  void SetTheme(ThemePtr theme);
  // From the desktop where it can be read (else dark) until set here.
  Variant ThemeVariant() const;
  void SetThemeVariant(Variant variant);

 private:
  ThemePtr theme_;
  Variant variant_ = kVariantDark;
  bool variantSet_ = false;
  friend class App;
  friend std::unique_ptr<App> NewHeadlessApp(std::string id);
};

class App {
 public:
  App(std::string id, std::unique_ptr<Platform> platform);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // The live application, or nullptr.
  static App* Current();

  const std::string& UniqueID() const { return id_; }
  gui::Settings& Settings() { return settings_; }
  void SetIcon(ResourcePtr icon) { icon_ = std::move(icon); }
  ResourcePtr Icon() const { return icon_; }

  std::shared_ptr<Window> NewWindow(const std::string& title);
  // The windows not yet closed.
  std::vector<std::shared_ptr<Window>> Windows() const;

  // Runs the event loop on the calling (main) thread; returns once every window has
  // closed or Quit was called. Returns at once when no window is open.
  void Run();
  void Quit();

  // Queues fn for the GUI thread from any thread; never waits. Calls run in the order
  // posted; calls posted before Run starts are kept, calls posted after it ended are
  // dropped.
  void RunOnGuiThread(std::function<void()> fn);
  // A handle for the same queue that may outlive the application; background work posts
  // its results through it.
  gui::Poster Poster() const { return gui::Poster(posts_); }
  // Runs the calls queued so far on the calling thread (the loop does this itself).
  void DrainGuiQueue();

  // Seconds on the application's clock; the headless driver's clock is fake.
  double Now() const;

  // Non-null for an application made by NewHeadlessApp.
  HeadlessDriver* Headless() { return headless_.get(); }

  // Used by the toolkit.
  void AddAnimation(std::shared_ptr<Animation> animation);
  void RemoveAnimation(const Animation* animation);
  // Advances running animations; true while any still runs.
  bool TickAnimations();
  void RequestRedraw() { redraw_ = true; }
  // True (once) when something asked for a new frame since the last call.
  bool TakeRedraw();
  bool Quitting() const { return quit_; }
  Platform& GetPlatform() { return *platform_; }
  void WindowClosed(Window* window);
  // Frees windows closed since the last call; the loop calls it outside any callback,
  // because a window may close itself from inside one of its own event handlers.
  void ReleaseClosedWindows();

 private:
  std::string id_;
  gui::Settings settings_;
  ResourcePtr icon_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<HeadlessDriver> headless_;
  std::vector<std::shared_ptr<Window>> windows_;
  std::vector<std::shared_ptr<Window>> retired_;
  std::vector<std::shared_ptr<Animation>> animations_;
  bool quit_ = false;
  bool redraw_ = true;

  std::shared_ptr<PostQueue> posts_;

  friend class HeadlessDriver;
  friend std::unique_ptr<App> NewHeadlessApp(std::string id);
};

// A real application: GLFW windows drawn with OpenGL through NanoVG.
std::unique_ptr<App> NewApp(std::string id);
// An application without a display, driven by its HeadlessDriver (fake clock).
std::unique_ptr<App> NewHeadlessApp(std::string id);

}  // namespace gui
