// The scale probe's display density for its window; the returned object keeps it set.
#pragma once

#include <memory>

std::shared_ptr<void> UseDensity(int dpi);
