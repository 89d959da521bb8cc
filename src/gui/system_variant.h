// The light or dark look the user chose for applications in the desktop's settings.
#pragma once

#include "gui/theme.h"

namespace gui {

// Read afresh on each call; dark when the setting is missing or unreadable.
Variant SystemVariant();

}  // namespace gui
