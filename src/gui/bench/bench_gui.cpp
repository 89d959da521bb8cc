// bench-gui: time from process start to the first frame, frames per second while a
// progress bar animates, and the CPU time an idle window uses over 5 seconds.
// Needs an X display; without one it runs itself again under xvfb-run.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "gui/animation.h"
#include "gui/demo/demo.h"

namespace {

// Seconds since this process started, from the kernel's record of its start time.
double SinceProcessStart() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  unsigned long long startTicks = 0;
  // Field 3 is the state; the start time is field 22.
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) startTicks = std::stoull(field);
  }
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return now.tv_sec + now.tv_nsec / 1e9 - static_cast<double>(startTicks) / sysconf(_SC_CLK_TCK);
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench-gui: no display, running under xvfb-run\n");
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x800x24", argv[0], static_cast<char*>(nullptr));
    std::perror("xvfb-run");
    return 1;
  }
  (void)argc;
  auto made = gui::NewApp("dev.tarlume.bench-gui");
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  auto app = std::move(*made);
  auto demo = gui::BuildDemo(*app, false);

  double firstFrame = -1;
  std::atomic<int> frames{0};
  demo.window->SetOnFrame([&] {
    if (firstFrame < 0) firstFrame = SinceProcessStart();
    ++frames;
  });
  auto progress = demo.progress;
  auto animation =
      gui::NewAnimation(std::chrono::milliseconds(1000), [progress](float done) { progress->SetValue(done); });
  animation->Repeat = true;

  constexpr double kAnimateSeconds = 3;
  constexpr double kIdleSeconds = 5;
  double fps = 0, idleCpu = 0, idleWall = 0;
  std::thread script([&] {
    auto post = [poster = app->Poster()](std::function<void()> fn) { poster.Post(std::move(fn)); };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::atomic<int> startFrames{0};
    auto start = std::chrono::steady_clock::now();
    post([&] {
      startFrames = frames.load();
      animation->Start();
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(kAnimateSeconds));
    post([&] {
      fps = (frames - startFrames) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      animation->Stop();
      // The spinner of the demo animates too; an idle window has nothing moving.
      demo.window->SetContent(nullptr);
      demo.window->SetContent(gui::NewLabel("idle"));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double cpu0 = CpuSeconds();
    auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    idleCpu = CpuSeconds() - cpu0;
    idleWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    post([&] { demo.window->Close(); });
  });
  demo.window->CenterOnScreen();
  demo.window->Show();
  app->Run();
  script.join();

  std::printf("start to first frame: %.3f s\n", firstFrame);
  std::printf("frames per second while a progress bar animates: %.1f\n", fps);
  std::printf("idle window CPU time: %.4f s over %.2f s\n", idleCpu, idleWall);
  std::printf("ratio: %.5f\n", idleWall > 0 ? idleCpu / idleWall : 0.0);
  return 0;
}
