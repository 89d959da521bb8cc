#include <cstdlib>
#include <string_view>

#include "gui/system_variant.h"

namespace gui {

// GTK_THEME names a theme and, after a colon, its variant ("Adwaita:light").
Variant SystemVariant() {
  const char* gtk = std::getenv("GTK_THEME");
  if (gtk && std::string_view(gtk).find(":light") != std::string_view::npos) return kVariantLight;
  return kVariantDark;
}

}  // namespace gui
