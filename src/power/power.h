// Sleep prevention: runs one operation while automatic system sleep is held off, and
// lets go of the hold when it ends, whatever the outcome.
#pragma once

#include <cstdint>
#include <functional>

#include "base/context.h"
#include "base/error.h"
#include "win32/api.h"

namespace power {

// Lets go of a hold; the first call does it, every call returns that result.
using Release = std::function<base::Error()>;
using Acquire = std::function<base::Result<Release>(const base::Context&)>;
using Work = std::function<base::Error()>;

// Runs work under the system's sleep hold: during(ctx, acquire, work).
base::Error During(const base::Context& ctx, const Work& work);
// The hold's rules with the platform step given: the context is checked before and
// after acquiring; a taken hold is always released; errors are joined work first.
base::Error during(const base::Context& ctx, const Acquire& acquire, const Work& work);

// The Windows hold through SetThreadExecutionState; the context is not used.
base::Result<Release> acquire(const base::Context& ctx);
// The same hold on a given facade.
base::Result<Release> acquireOn(win32::Api& api);
// Sets the hold and, on release, lets go of it, both from one dedicated thread, since
// the execution state belongs to the thread that set it. The thread is owned by the
// returned release function: if every copy is dropped unused, the hold is let go then.
base::Result<Release> holdExecutionState(std::function<base::Error(std::uint32_t flags)> set);

}  // namespace power
