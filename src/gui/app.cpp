/*
 * Owns the platform, the post queue, open windows and running animations, and records itself as
 * the current App. A closing window moves from windows_ to retired_ and loses its platform part
 * only in ReleaseClosedWindows, outside its own handlers. Each frame TickAnimations advances every
 * animation, drops ended ones and asks for a redraw. Teardown closes the queue and windows,
 * detaches retired windows, then frees the platform last.
 */
#include "gui/app.h"

#include <algorithm>

#include "gui/animation.h"
#include "gui/headless.h"
#include "gui/platform.h"
#include "gui/post_queue.h"
#include "gui/window.h"
#include "gui/window_internal.h"

namespace gui {
namespace {
App* g_current = nullptr;
}  // namespace

ThemePtr Settings::Theme() const { return theme_ ? theme_ : DefaultTheme(); }

void Settings::SetTheme(ThemePtr theme) {
  theme_ = std::move(theme);
  ThemeChanged();
}

Variant Settings::ThemeVariant() const { return variant_; }

void Settings::SetThemeVariant(Variant variant) {
  variant_ = variant;
  variantSet_ = true;
  ThemeChanged();
}

App::App(std::string id, std::unique_ptr<Platform> platform)
    : id_(std::move(id)), platform_(std::move(platform)), posts_(std::make_shared<PostQueue>()) {
  // The newest App becomes current; the destructor clears it only if it is still this one.
  g_current = this;
  posts_->SetPlatform(platform_.get());
  // A headless app passes no platform here and sets its variant afterwards.
  if (platform_) settings_.variant_ = platform_->DesktopVariant();
}

App::~App() {
  posts_->Close();
  // Iterates a copy because Close reports back through WindowClosed, which erases from windows_.
  for (auto& w : std::vector(windows_)) w->Close();
  windows_.clear();
  // Callers may still hold windows: their platform parts go now, while the platform lives.
  for (auto& w : retired_) WindowInternals::AttachPlatform(*w, nullptr);
  retired_.clear();
  animations_.clear();
  headless_.reset();
  platform_.reset();
  if (g_current == this) g_current = nullptr;
}

App* App::Current() { return g_current; }

std::shared_ptr<Window> App::NewWindow(const std::string& title) {
  auto window = std::make_shared<Window>(*this, title, nullptr);
  WindowInternals::AttachPlatform(*window, platform_->NewWindow(*window, title));
  windows_.push_back(window);
  return window;
}

std::vector<std::shared_ptr<Window>> App::Windows() const { return windows_; }

void App::WindowClosed(Window* window) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [window](const std::shared_ptr<Window>& w) { return w.get() == window; });
  if (it != windows_.end()) {
    // Holding it in retired_ keeps the window alive until ReleaseClosedWindows, even when it
    // closed itself from its own handler.
    retired_.push_back(std::move(*it));
    windows_.erase(it);
  }
  if (platform_) platform_->Wake();
}

void App::ReleaseClosedWindows() {
  auto retired = std::move(retired_);
  retired_.clear();
  // Whoever still holds a closed window keeps it without its platform part: that part's GL
  // resources must go while the platform and the window's context still live.
  for (auto& w : retired) WindowInternals::AttachPlatform(*w, nullptr);
}

void App::Run() {
  if (!posts_->Open()) return;
  platform_->RunLoop(*this);
  posts_->Close();
}

void App::Quit() {
  quit_ = true;
  platform_->Wake();
}

void App::RunOnGuiThread(std::function<void()> fn) { Poster().Post(std::move(fn)); }

void App::DrainGuiQueue() {
  for (auto& fn : posts_->Take()) fn();
}

double App::Now() const { return platform_->Now(); }

bool App::TakeRedraw() {
  bool r = redraw_;
  redraw_ = false;
  return r;
}

void App::AddAnimation(std::shared_ptr<Animation> animation) {
  if (std::find(animations_.begin(), animations_.end(), animation) == animations_.end()) {
    animations_.push_back(std::move(animation));
  }
  platform_->Wake();
}

void App::RemoveAnimation(const Animation* animation) {
  std::erase_if(animations_, [animation](const std::shared_ptr<Animation>& a) { return a.get() == animation; });
}

bool App::TickAnimations() {
  if (animations_.empty()) return false;
  double now = Now();
  // A copy, since a tick may Stop an animation and so erase from animations_ during the loop.
  for (auto& a : std::vector(animations_)) {
    if (!a->Advance(now)) RemoveAnimation(a.get());
  }
  redraw_ = true;
  return !animations_.empty();
}

std::unique_ptr<App> NewApp(std::string id) { return std::make_unique<App>(std::move(id), NewGlfwPlatform()); }

std::unique_ptr<App> NewHeadlessApp(std::string id) {
  // Made without a platform because the HeadlessDriver and the headless platform both need the
  // app; the queue is then pointed at the new platform.
  auto app = std::make_unique<App>(std::move(id), nullptr);
  app->headless_ = std::make_unique<HeadlessDriver>(*app);
  app->platform_ = NewHeadlessPlatform(*app);
  app->posts_->SetPlatform(app->platform_.get());
  app->settings_.variant_ = kVariantDark;
  return app;
}

}  // namespace gui
