// The default window icon: 32 x 32 pixels, RGBA, 8 bits per channel.
#pragma once

#include <array>
#include <cstdint>

namespace plenovar {

inline constexpr std::uint32_t kWindowIconSide = 32;
extern const std::array<std::uint8_t, 4096> kWindowIconPixels;

}  // namespace plenovar
