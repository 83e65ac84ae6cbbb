#pragma once
// Image resampling for the console watermark, kept free of Qt so that it is tested and
// measured on its own.

#include <cstdint>
#include <vector>

namespace qvr {

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom, no padding between rows.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes: R, G, B, A

    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h * 4, 0) {}

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* at(int x, int y) { return &pixels[(std::size_t(y) * width + x) * 4]; }
    const std::uint8_t* at(int x, int y) const { return &pixels[(std::size_t(y) * width + x) * 4]; }
    bool operator==(const RgbaImage&) const = default;
};

// Resizes `src` to exactly `width` x `height` (aspect ratio not kept) with a separable
// Lanczos-3 filter. When shrinking, the kernel is widened by the scale factor so that every
// source pixel contributes. Colours are filtered premultiplied by alpha, so fully
// transparent pixels add no colour to their neighbours. An axis whose size is unchanged is
// copied, not filtered. An empty source or target gives an empty image.
RgbaImage lanczos_resize(const RgbaImage& src, int width, int height);

// Replaces every alpha value a by the integer part of a * percent / 100; colours stay.
void scale_alpha(RgbaImage& image, int percent);

}  // namespace qvr
