/*
 * Checks lanczos_resize and scale_alpha on small images built in memory, whose right result is
 * known without a reference picture. Flat colour must stay flat, an unchanged size must change
 * nothing, a fine pattern must shrink to its average, and invisible pixels must not tint visible
 * ones. Images are filled and read back four bytes at a time, in the order red, green, blue,
 * alpha. Exact comparison is the rule; only the checkerboard is given a tolerance.
 */
#include "imaging/lanczos.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>

namespace qvr {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

RgbaImage filled(int w, int h, Pixel p) {
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::copy(p.begin(), p.end(), img.at(x, y));
    return img;
}

Pixel pixel(const RgbaImage& img, int x, int y) {
    const auto* p = img.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

struct SizeCase {
    int src_w, src_h, dst_w, dst_h;
};

TEST(LanczosResize, UniformImageStaysUniformAtAnySize) {
    const SizeCase sizes[] = {
        {64, 48, 17, 13},  // shrink, uneven factors
        {20, 20, 53, 31},  // enlarge
        {40, 10, 13, 37},  // shrink one axis, enlarge the other
        {30, 30, 30, 11},  // one axis only
    };
    // The second colour is partly transparent: if the resize weights colour by alpha, it has to
    // undo that without losing even one step to rounding.
    const Pixel colours[] = {{200, 100, 50, 255}, {10, 220, 130, 77}};
    for (const auto& s : sizes) {
        for (const auto& c : colours) {
            const RgbaImage out = lanczos_resize(filled(s.src_w, s.src_h, c), s.dst_w, s.dst_h);
            // The loops below run over the result's own size, so a wrong size, such as 0 x 0,
            // would otherwise pass without a pixel compared.
            ASSERT_EQ(out.width, s.dst_w);
            ASSERT_EQ(out.height, s.dst_h);
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    ASSERT_EQ(pixel(out, x, y), c) << s.src_w << "x" << s.src_h << " -> " << s.dst_w
                                                   << "x" << s.dst_h << " at " << x << "," << y;
        }
    }
}

TEST(LanczosResize, SameSizeKeepsEveryPixel) {
    RgbaImage img(23, 17);
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& b : img.pixels) b = std::uint8_t(rng());
    // Transparent pixels with colour must survive as they are too.
    img.at(3, 4)[3] = 0;
    img.at(10, 0)[3] = 0;
    // Colour under alpha 0 can't be regained once multiplied by alpha (200 * 0 = 0), so an equal
    // size must not go through such a step.
    EXPECT_EQ(lanczos_resize(img, 23, 17), img);
}

TEST(LanczosResize, ShrunkCheckerboardKeepsItsMean) {
    // Factor 3 puts output centres onto source pixel centres: a kernel that is not widened
    // when shrinking would pick single black or white pixels instead of averaging.
    RgbaImage board(63, 63);
    for (int y = 0; y < 63; ++y)
        for (int x = 0; x < 63; ++x) {
            // Of the 3969 pixels 1984 are white, so the true mean is 1984 * 255 / 3969, about
            // 127.47.
            const std::uint8_t v = (x + y) % 2 ? 255 : 0;
            const Pixel p{v, v, v, 255};
            std::copy(p.begin(), p.end(), board.at(x, y));
        }
    // 63 / 21 is exactly 3; 63 / 16 is 3.9375, so there the centres drift across the pattern.
    for (int size : {21, 16}) {
        const RgbaImage out = lanczos_resize(board, size, size);
        double sum = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Pixel p = pixel(out, x, y);
                // Wide enough for ripple, but a picked black or white pixel is 127.5 away. The
                // mean below is held much tighter, to catch a shift in brightness.
                EXPECT_NEAR(p[0], 127.5, 20.0) << size << " at " << x << "," << y;
                EXPECT_EQ(p[3], 255);
                sum += p[0];
            }
        EXPECT_NEAR(sum / (size * size), 127.5, 1.5) << size;
    }
}

TEST(LanczosResize, TransparentPixelsDoNotBleedColour) {
    // Left half transparent red, right half opaque blue: no visible pixel may turn red.
    RgbaImage img(32, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const Pixel p = x < 16 ? Pixel{255, 0, 0, 0} : Pixel{0, 0, 255, 255};
            std::copy(p.begin(), p.end(), img.at(x, y));
        }
    // One width shrinks the 32 columns, the other enlarges them; the height shrinks in both.
    for (int w : {13, 71}) {
        const RgbaImage out = lanczos_resize(img, w, 5);
        int visible = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const Pixel p = pixel(out, x, y);
                if (p[3] == 0) continue;
                ++visible;
                // Averaging the channels without regard to alpha would mix red in at the border,
                // for example (127, 0, 127) from one pixel of each half.
                EXPECT_EQ(p[0], 0) << w << " at " << x << "," << y;
                EXPECT_EQ(p[2], 255) << w << " at " << x << "," << y;
            }
        // Without this, a wholly transparent result would pass, as the loop skips every such
        // pixel.
        EXPECT_GT(visible, 0);
    }
}

TEST(LanczosResize, EmptySourceOrTargetGivesEmptyImage) {
    EXPECT_TRUE(lanczos_resize(RgbaImage{}, 10, 10).empty());
    EXPECT_TRUE(lanczos_resize(filled(4, 4, {1, 2, 3, 4}), 0, 10).empty());
}

TEST(ScaleAlpha, KeepsTheIntegerPartAndTheColours) {
    // Pairs of alpha before and after scaling to 12 percent, fraction dropped: 255 gives 30.6, so
    // 30; 9 gives 1.08, so 1; 8 gives 0.96, so 0, where rounding would give 1.
    const std::pair<int, int> cases[] = {{255, 30}, {100, 12}, {0, 0}, {9, 1}, {8, 0}, {25, 3}};
    RgbaImage img(int(std::size(cases)), 1);
    for (int i = 0; i < img.width; ++i) {
        const Pixel p{11, 22, 33, std::uint8_t(cases[i].first)};
        std::copy(p.begin(), p.end(), img.at(i, 0));
    }
    scale_alpha(img, 12);
    for (int i = 0; i < img.width; ++i) {
        EXPECT_EQ(pixel(img, i, 0), (Pixel{11, 22, 33, std::uint8_t(cases[i].second)}))
            << "alpha " << cases[i].first;
    }
}

}  // namespace
}  // namespace qvr
