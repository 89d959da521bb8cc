// The run-on-GUI-thread queue: order, calls before the loop, calls after it, waking the
// loop from other threads, and posting handles that outlive the application.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/headless.h"
#include "gui/platform.h"
#include "gui/poster.h"
#include "gui/window.h"
#include "gui/window_internal.h"

namespace gui {
namespace {

TEST(AppTest, CallsKeepTheirOrderAcrossThreads) {
  auto app = NewHeadlessApp("test.queue");
  std::vector<int> seen;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&app, &seen, t] {
      for (int i = 0; i < kPerThread; ++i) app->RunOnGuiThread([&seen, t, i] { seen.push_back(t * 1000 + i); });
    });
  }
  for (auto& th : threads) th.join();
  app->Headless()->Drain();
  ASSERT_EQ(seen.size(), 4u * kPerThread);
  // Per poster, in the order posted.
  std::vector<int> last(4, -1);
  for (int v : seen) {
    int t = v / 1000, i = v % 1000;
    EXPECT_EQ(i, last[t] + 1);
    last[t] = i;
  }
}

TEST(AppTest, CallsPostedBeforeTheLoopRunAndCallsAfterItAreDropped) {
  auto app = NewHeadlessApp("test.loop");
  auto window = app->NewWindow("w");
  std::vector<std::string> seen;
  app->RunOnGuiThread([&] { seen.push_back("before"); });
  app->RunOnGuiThread([&] {
    seen.push_back("close");
    window->Close();
    // Still queued when the loop ends: dropped, not run on the way out.
    app->RunOnGuiThread([&] { seen.push_back("queued at the end"); });
  });
  app->Run();  // returns once the window has closed
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "close"}));
  app->RunOnGuiThread([&] { seen.push_back("after"); });
  app->Headless()->Drain();
  EXPECT_EQ(seen.size(), 2u);
}

TEST(AppTest, PostFromAnotherThreadWakesTheLoop) {
  auto app = NewHeadlessApp("test.wake");
  auto window = app->NewWindow("w");
  std::atomic<bool> ran{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    app->RunOnGuiThread([&] {
      ran = true;
      window->Close();
    });
  });
  app->Run();
  poster.join();
  EXPECT_TRUE(ran);
}

TEST(AppTest, PosterRunsWhileTheAppLivesAndDropsAfterwards) {
  auto app = NewHeadlessApp("test.poster");
  Poster poster = app->Poster();
  int ran = 0;
  EXPECT_TRUE(poster.Post([&] { ++ran; }));
  app->Headless()->Drain();
  EXPECT_EQ(ran, 1);

  // What is still queued at the end is dropped, not run, and its captures freed with the app.
  auto captured = std::make_shared<int>(10);
  std::weak_ptr<int> watch = captured;
  EXPECT_TRUE(poster.Post([captured = std::move(captured), &ran] { ran += *captured; }));
  app.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ran, 1);

  auto late = std::make_shared<int>(0);
  watch = late;
  EXPECT_FALSE(poster.Post([late = std::move(late), &ran] { ++ran; }));
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(Poster().Post([] {}));
  EXPECT_EQ(ran, 1);
}

TEST(AppTest, PosterRefusesOnceTheLoopHasEnded) {
  auto app = NewHeadlessApp("test.poster.loop");
  auto window = app->NewWindow("w");
  Poster poster = app->Poster();
  EXPECT_TRUE(poster.Post([&] { window->Close(); }));
  app->Run();
  EXPECT_FALSE(poster.Post([] {}));
}

// A dropped call whose captures post again while being destroyed must not deadlock.
TEST(AppTest, DroppedCallMayPostFromItsDestructor) {
  auto app = NewHeadlessApp("test.poster.reentry");
  Poster poster = app->Poster();
  struct PostsWhenDestroyed {
    Poster poster;
    std::shared_ptr<bool> accepted = std::make_shared<bool>(true);
    ~PostsWhenDestroyed() {
      if (accepted) *accepted = poster.Post([] {});
    }
  };
  auto holder = std::make_shared<PostsWhenDestroyed>();
  holder->poster = poster;
  auto accepted = holder->accepted;
  EXPECT_TRUE(poster.Post([holder = std::move(holder)] {}));
  app.reset();
  EXPECT_FALSE(*accepted);
}

// Background threads keep posting while the application goes away (the TSan lane checks
// the handover); each sees its posts refused from some point on and none crashes.
TEST(AppTest, PostersOnOtherThreadsSurviveTheAppsEnd) {
  auto app = NewHeadlessApp("test.poster.threads");
  Poster poster = app->Poster();
  constexpr int kThreads = 4;
  std::atomic<int> started{0};
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([poster, &started, &ran] {
      bool first = true;
      while (poster.Post([&ran] { ++ran; })) {
        if (first) ++started;
        first = false;
      }
    });
  }
  while (started < kThreads) app->Headless()->Drain();
  app->Headless()->Drain();
  app.reset();
  for (auto& th : threads) th.join();
  EXPECT_GT(ran.load(), 0);
}

// A closed window that someone still holds gives up its platform part when the
// application releases it, not when the last holder lets go (perhaps after the platform).
TEST(AppTest, ClosedWindowsLoseTheirPlatformPartWhileThePlatformLives) {
  auto app = NewHeadlessApp("test.teardown");
  auto closedInLoop = app->NewWindow("closed in the loop");
  auto open = app->NewWindow("open at the end");
  app->RunOnGuiThread([&] { closedInLoop->Close(); });
  app->Headless()->Drain();
  app->Headless()->Drain();
  EXPECT_EQ(WindowInternals::Platform(*closedInLoop), nullptr);
  EXPECT_NE(WindowInternals::Platform(*open), nullptr);
  app.reset();
  EXPECT_EQ(WindowInternals::Platform(*open), nullptr);
  EXPECT_TRUE(open->Closed());
}

TEST(AppTest, CloseInterceptDecidesAndCanBeRemoved) {
  auto app = NewHeadlessApp("test.close");
  auto window = app->NewWindow("w");
  int asked = 0;
  window->SetCloseIntercept([&] { ++asked; });
  app->Headless()->RequestClose();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(window->Closed());
  window->SetCloseIntercept([&] {
    ++asked;
    window->SetCloseIntercept(nullptr);
    window->Close();
  });
  app->Headless()->RequestClose();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(window->Closed());
  EXPECT_TRUE(app->Windows().empty());
}

// A window whose canvas and screen room are fixed.
class FixedWindow : public PlatformWindow {
 public:
  FixedWindow(gui::Size canvas, gui::Size room) : canvas_(canvas), room_(room) {}
  void SetTitle(const std::string&) override {}
  void Resize(gui::Size) override {}
  gui::Size CanvasSize() const override { return canvas_; }
  void SetMinSize(gui::Size) override {}
  gui::Size Room() const override { return room_; }
  void Center() override {}
  base::Error Show() override { return {}; }
  void Close() override {}
  void SetIcon(const ResourcePtr&) override {}
  float Scale() const override { return 1; }

 private:
  gui::Size canvas_;
  gui::Size room_;
};

// Content that needs more than the screen has is laid out at the window's size, so that
// its scrolling parts take up the difference; a window merely not yet grown to its minimum
// keeps the minimum.
TEST(AppTest, LayoutKeepsToTheScreensRoom) {
  struct {
    const char* name;
    gui::Size room, laidOut;
  } cases[] = {
      {"small screen", {400, 300}, {400, 300}},
      {"room enough", kUnboundedRoom, {500, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = NewHeadlessApp("test.room");
    auto window = app->NewWindow("room");
    WindowInternals::AttachPlatform(*window, std::make_unique<FixedWindow>(gui::Size{400, 300}, c.room));
    auto content = NewRectangle(Color::Hex(0x123456));
    content->SetMinSize({500, 400});
    window->SetContent(content);
    window->LayoutNow();
    EXPECT_EQ(content->GetSize(), c.laidOut);
  }
}

}  // namespace
}  // namespace gui
