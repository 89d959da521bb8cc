// The path rule of the worker's Windows image opener, kept apart so every lane can test it.
#pragma once

#include <string_view>

namespace worker {

// True only for a full "X:\..." (or "X:/...") path naming no stream: device ("\\.\"),
// long ("\\?\"), UNC and pipe paths fail, and so do relative paths, which a process
// started elsewhere would resolve differently, and alternate data streams ("file:name").
bool IsLocalDrivePath(std::string_view path);

}  // namespace worker
