// A window showing every widget, layout and pop-up kind of the toolkit; used by the
// real-window smoke test and the benchmark.
#pragma once

#include <memory>

#include "gui/app.h"
#include "gui/label.h"
#include "gui/progress_bar.h"
#include "gui/window.h"

namespace gui {

struct Demo {
  std::shared_ptr<Window> window;
  std::shared_ptr<ProgressBar> progress;
};

// Builds the demo content in a new window of `app` (not yet shown). With `popUps`,
// a non-modal pop-up and a modal dialog are shown over it as well.
Demo BuildDemo(App& app, bool popUps);

}  // namespace gui
