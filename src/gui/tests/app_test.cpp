// The run-on-GUI-thread queue: order, calls before the loop, calls after it, and waking
// the loop from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gui/app.h"
#include "gui/headless.h"
#include "gui/window.h"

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

}  // namespace
}  // namespace gui
