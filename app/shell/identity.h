// Kestrun's identity as the desktop sees it, and the main window's settings.
#pragma once

// kVersion and its parts come from the build, in core/version.h.
#include "core/version.h"

namespace kestrun::shell {

inline constexpr const char* kProductName = "Kestrun";
inline constexpr const char* kApplicationId = "com.morrowfen.kestrun";
inline constexpr const char* kPackageName = "kestrun-app";
inline constexpr const char* kDescription = "Kestrun — prove your backups match their source";
// The X window class, which the desktop entry's StartupWMClass names.
inline constexpr const char* kWindowClass = "Kestrun";

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Kestrun — Morrowfen";
inline constexpr int kWindowWidth = 1080;
inline constexpr int kWindowHeight = 740;
inline constexpr int kWindowMinWidth = 880;
inline constexpr int kWindowMinHeight = 600;

}  // namespace kestrun::shell
