// The window's own icon: 32 by 32 pixels, four bytes per pixel (red, green,
// blue, alpha), rows top to bottom. Generated with the icon files by
// config/make_icons.py.
#pragma once

namespace kestrun::shell {

inline constexpr int kWindowIconSize = 32;
extern const unsigned char kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];

}  // namespace kestrun::shell
