#include "imaging/lanczos.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace qvr {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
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
    aw.stride = int(std::ceil(support)) * 2 + 1;
    aw.first.resize(out_size);
    aw.count.resize(out_size);
    aw.weights.assign(std::size_t(out_size) * aw.stride, 0.0f);

    std::vector<double> w(aw.stride);
    for (int i = 0; i < out_size; ++i) {
        // Pixel centres at half-integers; the output centre mapped into source coordinates.
        const double center = (i + 0.5) * scale;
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
        for (int k = 0; k < n; ++k) dst[k] = float(total != 0.0 ? w[k] / total : 0.0);
    }
    return aw;
}

// Four floats per pixel: colour premultiplied by alpha (0..255 scale), then alpha. Every
// buffer is written whole before it is read, so it skips zero-filling (megabytes a redraw).
using FloatBuffer = std::unique_ptr<float[]>;

FloatBuffer to_premultiplied(const RgbaImage& src) {
    FloatBuffer out = std::make_unique_for_overwrite<float[]>(src.pixels.size());
    for (std::size_t i = 0; i < src.pixels.size(); i += 4) {
        const float a = src.pixels[i + 3];
        const float f = a / 255.0f;
        out[i + 0] = src.pixels[i + 0] * f;
        out[i + 1] = src.pixels[i + 1] * f;
        out[i + 2] = src.pixels[i + 2] * f;
        out[i + 3] = a;
    }
    return out;
}

std::uint8_t to_byte(float v) {
    // Ringing can overshoot either end: round, then clamp. Clamping the integer compiles to
    // conditional moves rather than branches. The values stay far inside int's range.
    const int i = int(v + 0.5f);
    return std::uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

// One row of premultiplied floats back to straight 8-bit RGBA. Kept free of data-dependent
// branches: it runs once for every pixel of the console.
void quantize_row(const float* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const float a = in[3];
        // Alpha that rounds to 0 keeps no colour.
        const float f = a >= 0.5f ? 255.0f / a : 0.0f;
        out[0] = to_byte(in[0] * f);
        out[1] = to_byte(in[1] * f);
        out[2] = to_byte(in[2] * f);
        out[3] = to_byte(a);
    }
}

FloatBuffer resample_rows(const FloatBuffer& in, int in_w, int rows, int out_w) {
    const AxisWeights aw = make_weights(in_w, out_w);
    FloatBuffer out = std::make_unique_for_overwrite<float[]>(std::size_t(rows) * out_w * 4);
    for (int y = 0; y < rows; ++y) {
        const float* src_row = &in[std::size_t(y) * in_w * 4];
        float* dst = &out[std::size_t(y) * out_w * 4];
        for (int x = 0; x < out_w; ++x, dst += 4) {
            const float* w = &aw.weights[std::size_t(x) * aw.stride];
            const float* s = src_row + std::size_t(aw.first[x]) * 4;
            float r = 0, g = 0, b = 0, a = 0;
            for (int k = 0; k < aw.count[x]; ++k, s += 4) {
                r += w[k] * s[0];
                g += w[k] * s[1];
                b += w[k] * s[2];
                a += w[k] * s[3];
            }
            dst[0] = r;
            dst[1] = g;
            dst[2] = b;
            dst[3] = a;
        }
    }
    return out;
}

// Filters the columns one output row at a time and quantizes each row as it is done, so no
// second full-size float image is needed.
void resample_columns_into(const FloatBuffer& in, int in_h, RgbaImage& out) {
    const AxisWeights aw = make_weights(in_h, out.height);
    const std::size_t row_len = std::size_t(out.width) * 4;
    std::vector<float> acc(row_len);
    for (int y = 0; y < out.height; ++y) {
        const float* w = &aw.weights[std::size_t(y) * aw.stride];
        const float* rows = &in[std::size_t(aw.first[y]) * row_len];
        // Whole rows at a time keeps the inner loops contiguous and vectorisable.
        for (std::size_t i = 0; i < row_len; ++i) acc[i] = w[0] * rows[i];
        for (int k = 1; k < aw.count[y]; ++k) {
            const float* src = rows + std::size_t(k) * row_len;
            const float wk = w[k];
            for (std::size_t i = 0; i < row_len; ++i) acc[i] += wk * src[i];
        }
        quantize_row(acc.data(), out.at(0, y), out.width);
    }
}

}  // namespace

RgbaImage lanczos_resize(const RgbaImage& src, int width, int height) {
    if (src.empty() || width <= 0 || height <= 0) return {};
    if (width == src.width && height == src.height) return src;

    FloatBuffer rows = to_premultiplied(src);
    if (width != src.width) rows = resample_rows(rows, src.width, src.height, width);

    RgbaImage out(width, height);
    if (height != src.height) {
        resample_columns_into(rows, src.height, out);
    } else {
        for (int y = 0; y < height; ++y) {
            quantize_row(&rows[std::size_t(y) * width * 4], out.at(0, y), width);
        }
    }
    return out;
}

void scale_alpha(RgbaImage& image, int percent) {
    // Integer arithmetic gives the integer part exactly, free of floating-point rounding.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        image.pixels[i] = std::uint8_t(image.pixels[i] * percent / 100);
    }
}

}  // namespace qvr
