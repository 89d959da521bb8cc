// power::During itself, on the process's own facade: a build without Windows answers it
// from the simulated machine, which records every execution state it is given.
#include <stdlib.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/tests/machine.h"
#include "power/power.h"

namespace power {
namespace {

const char* kPrefix = "could not prevent automatic sleep; check power settings before retrying: ";

// The facade power::During takes its hold through: the process's own, answered by one
// simulated machine named before its first use and kept for the whole run.
device::testing::Machine& ProcessMachine() {
  static device::testing::Machine machine(device::testing::basicMachine());
  static const bool named = ::setenv("TARLUME_SIMULATED_WINDOWS", machine.file().c_str(), 1) == 0;
  EXPECT_TRUE(named);
  return machine;
}

TEST(PublicDuring, HoldsSleepOffWhileTheWorkRunsAndLetsGoAfter) {
  ProcessMachine();
  auto* sim = dynamic_cast<win32::Simulated*>(&win32::Current());
  ASSERT_NE(sim, nullptr) << "the process facade is not the simulated machine";
  // The calls that succeeded from the `from`th on: their flags and their threads.
  const auto since = [&](std::size_t from) {
    std::pair<std::vector<win32::Dword>, std::vector<std::thread::id>> out;
    auto all = sim->ExecutionStates();
    for (std::size_t i = from; i < all.size(); ++i) {
      out.first.push_back(all[i].second);
      out.second.push_back(all[i].first);
    }
    return out;
  };
  const auto fail_setting = [] {
    ProcessMachine().edit([](device::testing::json& j) {
      j["fail"] = {{{"call", "SetThreadExecutionState"}, {"error", 87}}};
    });
  };
  const std::string set_failure = "SetThreadExecutionState failed: The parameter is incorrect.";
  auto work_err = base::Error::New("write failed");
  struct Case {
    const char* name;
    bool hold_fails;     // before the call
    bool release_fails;  // made to fail while the work runs
    base::Error work_result;
    std::string text;
    std::vector<win32::Dword> flags;  // the calls that succeeded, in order
  } cases[] = {
      {"held and let go", false, false, {}, "", {0x80000001, 0x80000000}},
      {"work fails", false, false, work_err, "write failed", {0x80000001, 0x80000000}},
      {"hold cannot be set", true, false, {}, std::string(kPrefix) + set_failure, {}},
      {"release fails", false, true, {}, set_failure, {0x80000001}},
      {"work and release fail", false, true, work_err, "write failed\n" + set_failure, {0x80000001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessMachine().edit([](device::testing::json& j) { j.erase("fail"); });
    if (c.hold_fails) fail_setting();
    std::size_t before = sim->ExecutionStates().size();
    int runs = 0;
    std::vector<win32::Dword> inside;
    auto err = During(base::Context::Background(), [&] {
      ++runs;
      inside = since(before).first;
      if (c.release_fails) fail_setting();
      return c.work_result;
    });
    auto [flags, threads] = since(before);

    EXPECT_EQ(err.message(), c.text);
    if (c.work_result) {
      EXPECT_TRUE(base::Is(err, c.work_result));
    }
    EXPECT_EQ(runs, c.hold_fails ? 0 : 1);
    if (runs == 1) {
      EXPECT_EQ(inside, (std::vector<win32::Dword>{0x80000001})) << "the hold is set, and only set, during the work";
    }
    EXPECT_EQ(flags, c.flags);
    for (const auto& t : threads) EXPECT_EQ(t, threads[0]) << "set and let go from one thread";
  }
  ProcessMachine().edit([](device::testing::json& j) { j.erase("fail"); });
}

}  // namespace
}  // namespace power
