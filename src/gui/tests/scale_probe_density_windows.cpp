#include "gui/tests/scale_probe_density.h"

// Windows gives each process the density of the user's setting as it starts; the test
// sets it before starting the probe.
std::shared_ptr<void> UseDensity(int) { return std::make_shared<int>(0); }
