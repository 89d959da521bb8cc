// Internal: the run-on-GUI-thread queue behind App and Poster. It outlives the
// application when a Poster still holds it; the application ends it before its platform
// goes, so a post never wakes a platform that is gone.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace gui {

class Platform;

class PostQueue {
 public:
  // Wakes `platform` on every post until Close; null wakes nothing.
  void SetPlatform(Platform* platform);
  bool Post(std::function<void()> fn);
  // False once closed: a loop does not start again.
  bool Open();
  // Drops what is queued and refuses what comes later.
  void Close();
  // The calls queued so far, in order; none once closed.
  std::vector<std::function<void()>> Take();

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> queue_;
  Platform* platform_ = nullptr;
  bool closed_ = false;
};

}  // namespace gui
