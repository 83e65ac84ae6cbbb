/*
 * Resizes RGBA images with a three-lobed Lanczos filter and fades them by scaling their alpha. A
 * resize turns the bytes into floats premultiplied by alpha, filters rows and columns in separate
 * passes, and rounds back to bytes only at the end. Each pass first builds one table of weights
 * for its axis, then uses it for the whole image. The helpers check no sizes themselves:
 * lanczos_resize turns away empty images and non-positive sizes before they run.
 */
#include "ui/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qvr {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
    // The limit at zero, where the division below would give NaN.
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    if (x <= -kLobes || x >= kLobes) return 0.0;
    return sinc(x) * sinc(x / kLobes);
}

// The filter taps of one axis: for output index i, `count[i]` weights starting at source
// index `first[i]`, stored at `weights[i * stride]`.
struct AxisWeights {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;
    int stride = 0;
};

AxisWeights make_weights(int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    // Shrinking widens the kernel by the scale factor so it averages every source pixel.
    const double filter_scale = std::max(scale, 1.0);
    const double support = kLobes * filter_scale;

    AxisWeights aw;
    // Room for the widest window: halving gives support 6 and stride 13, enlarging gives support 3
    // and stride 7.
    aw.stride = int(std::ceil(support)) * 2 + 1;
    aw.first.resize(out_size);
    aw.count.resize(out_size);
    aw.weights.assign(std::size_t(out_size) * aw.stride, 0.0f);

    std::vector<double> w(aw.stride);
    for (int i = 0; i < out_size; ++i) {
        // Pixel centres at half-integers; the output centre mapped into source coordinates.
        const double center = (i + 0.5) * scale;
        // The window is cut at the image's edges. Shrinking 10 pixels to 5, output 0 has its
        // centre at 1.0, so lo is clamped to 0, hi is 7 and seven taps remain.
        const int lo = std::max(int(center - support + 0.5), 0);
        const int hi = std::min(int(center + support + 0.5), in_size);
        const int n = std::min(hi - lo, aw.stride);
        double total = 0.0;
        for (int k = 0; k < n; ++k) {
            w[k] = lanczos3((lo + k + 0.5 - center) / filter_scale);
            total += w[k];
        }
        aw.first[i] = lo;
        aw.count[i] = n;
        float* dst = &aw.weights[std::size_t(i) * aw.stride];
        // Dividing by the total makes the weights sum to one, so flat areas keep their brightness
        // even where the window was cut.
        for (int k = 0; k < n; ++k) dst[k] = float(total != 0.0 ? w[k] / total : 0.0);
    }
    return aw;
}

// Four floats per pixel: colour premultiplied by alpha (0..255 scale), then alpha.
std::vector<float> to_premultiplied(const RgbaImage& src) {
    std::vector<float> out(src.pixels.size());
    for (std::size_t i = 0; i < src.pixels.size(); i += 4) {
        const float a = src.pixels[i + 3];
        // Weighting colour by opacity keeps the hidden colour of transparent pixels from bleeding
        // into their neighbours: 200 at alpha 51 becomes 40.
        const float f = a / 255.0f;
        out[i + 0] = src.pixels[i + 0] * f;
        out[i + 1] = src.pixels[i + 1] * f;
        out[i + 2] = src.pixels[i + 2] * f;
        out[i + 3] = a;
    }
    return out;
}

std::uint8_t to_byte(float v) {
    // The filter's negative lobes can overshoot the byte range; unclamped, 260 would wrap to 4.
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

RgbaImage from_premultiplied(const std::vector<float>& in, int width, int height) {
    RgbaImage out(width, height);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        const float a = in[i + 3];
        const std::uint8_t alpha = to_byte(a);
        out.pixels[i + 3] = alpha;
        if (alpha == 0) continue;  // no colour survives in a transparent pixel
        // Divides by the alpha before rounding, which is at least 0.5 here, so never by zero.
        const float f = 255.0f / a;
        out.pixels[i + 0] = to_byte(in[i + 0] * f);
        out.pixels[i + 1] = to_byte(in[i + 1] * f);
        out.pixels[i + 2] = to_byte(in[i + 2] * f);
    }
    return out;
}

// `in_w` and `rows` describe the buffer as it is now, which after a column pass already has the
// new height.
std::vector<float> resample_rows(const std::vector<float>& in, int in_w, int rows, int out_w) {
    const AxisWeights aw = make_weights(in_w, out_w);
    std::vector<float> out(std::size_t(rows) * out_w * 4);
    for (int y = 0; y < rows; ++y) {
        const float* src_row = &in[std::size_t(y) * in_w * 4];
        float* dst = &out[std::size_t(y) * out_w * 4];
        for (int x = 0; x < out_w; ++x) {
            const float* w = &aw.weights[std::size_t(x) * aw.stride];
            const float* s = src_row + std::size_t(aw.first[x]) * 4;
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < aw.count[x]; ++k, s += 4) {
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * s[c];
            }
            for (int c = 0; c < 4; ++c) dst[x * 4 + c] = acc[c];
        }
    }
    return out;
}

std::vector<float> resample_columns(const std::vector<float>& in, int width, int in_h, int out_h) {
    const AxisWeights aw = make_weights(in_h, out_h);
    const std::size_t row_len = std::size_t(width) * 4;
    std::vector<float> out(std::size_t(out_h) * row_len, 0.0f);
    for (int y = 0; y < out_h; ++y) {
        float* dst = &out[std::size_t(y) * row_len];
        const float* w = &aw.weights[std::size_t(y) * aw.stride];
        // Whole rows at a time keeps the inner loop contiguous and vectorisable.
        for (int k = 0; k < aw.count[y]; ++k) {
            const float* src = &in[std::size_t(aw.first[y] + k) * row_len];
            const float wk = w[k];
            for (std::size_t i = 0; i < row_len; ++i) dst[i] += wk * src[i];
        }
    }
    return out;
}

}  // namespace

RgbaImage lanczos_resize(const RgbaImage& src, int width, int height) {
    if (src.empty() || width <= 0 || height <= 0) return {};
    // An unchanged size returns an exact copy; the round trip through premultiplied floats would
    // drop the colour of transparent pixels.
    if (width == src.width && height == src.height) return src;

    std::vector<float> buf = to_premultiplied(src);
    const bool do_rows = width != src.width;
    const bool do_cols = height != src.height;
    // Filter the axis first that leaves the smaller intermediate image to filter next.
    const double rows_first = double(src.height) * width;
    // From 100x400 to 50x50, rows first leaves 20000 pixels in between and columns first 5000, so
    // columns go first. Doubles keep the products from overflowing int.
    const double cols_first = double(height) * src.width;
    if (do_rows && do_cols && cols_first < rows_first) {
        buf = resample_columns(buf, src.width, src.height, height);
        buf = resample_rows(buf, src.width, height, width);
    } else {
        if (do_rows) buf = resample_rows(buf, src.width, src.height, width);
        // The buffer is `width` wide by now, whether the row pass ran or the widths were equal.
        if (do_cols) buf = resample_columns(buf, width, src.height, height);
    }
    return from_premultiplied(buf, width, height);
}

// Works in place and leaves colour alone, as these pixels are not premultiplied. `percent` must
// lie in 0..100 for the result to fit a byte; 255 at 15 percent gives 3825 / 100, cut to 38.
void scale_alpha(RgbaImage& image, int percent) {
    // Integer arithmetic gives the integer part exactly, free of floating-point rounding.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        image.pixels[i] = std::uint8_t(image.pixels[i] * percent / 100);
    }
}

}  // namespace qvr
