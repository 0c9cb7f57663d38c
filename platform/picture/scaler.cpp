#include "platform/picture/scaler.h"

#include <algorithm>
#include <memory>

namespace pc {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The two taps of linear sampling from `upscaled` pixels (the source
// repeated `factor` times) to `output`, as source pixels and the weight of
// the second in 1/256, rounded half up. The sample point
// (o + 0.5) * upscaled / output - 0.5 is the fraction N / D below, worked out
// in integers, so that every processor and floating-point mode gives the
// same taps.
struct LinearTap {
    int first, second, weight;
};

LinearTap Linear(int o, int source, int output, int factor) {
    const long long upscaled = static_cast<long long>(source) * factor;
    const long long n = (2LL * o + 1) * upscaled - output, d = 2LL * output;
    const long long i0 = n >= 0 ? n / d : -((-n + d - 1) / d);
    const long long rest = n - i0 * d;  // 0 <= rest < d
    const auto tap = [&](long long i) { return static_cast<int>(std::clamp(i, 0LL, upscaled - 1) / factor); };
    return {tap(i0), tap(i0 + 1), static_cast<int>((512 * rest + d) / (2 * d))};
}

// Weights in 1/256 proportional to `parts`, adding up to 256, none of them
// 0 (where there are at most 256): the largest remainders get the
// rounding, and a part too small to round to 1 still gets 1, from the
// largest weight.
std::vector<std::uint16_t> Apportion(const std::vector<long long>& parts, long long total) {
    std::vector<std::uint16_t> weights(parts.size());
    std::vector<std::pair<long long, std::size_t>> remainders;
    int given = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        weights[i] = static_cast<std::uint16_t>(parts[i] * 256 / total);
        given += weights[i];
        remainders.emplace_back(parts[i] * 256 % total, i);
    }
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t k = 0; given < 256; ++k, ++given) ++weights[remainders[k % remainders.size()].second];
    for (auto& w : weights) {
        if (w != 0 || weights.size() > 256) continue;
        ++w;
        --*std::max_element(weights.begin(), weights.end());
    }
    return weights;
}

}  // namespace

Rect FourThreeInside(int w, int h) {
    int fw = w, fh = w * 3 / 4;
    if (fh > h) {
        fh = h;
        fw = h * 4 / 3;
    }
    return Rect{(w - fw) / 2, (h - fh) / 2, fw, fh};
}

AxisScale::AxisScale(int source_size, int output_size) : source(source_size), output(output_size) {
    factor = Reducing() ? 1 : std::max(1, (output + source - 1) / source);
    for (int o = 0; o < output; ++o) {
        offset.push_back(static_cast<int>(weights.size()));
        if (!Reducing()) {
            const LinearTap t = Linear(o, source, output, factor);
            const bool one = t.first == t.second || t.weight == 0 || t.weight == 256;
            first.push_back(one && t.weight == 256 ? t.second : t.first);
            count.push_back(one ? 1 : 2);
            if (one) {
                weights.push_back(256);
            } else {
                weights.push_back(static_cast<std::uint16_t>(256 - t.weight));
                weights.push_back(static_cast<std::uint16_t>(t.weight));
            }
            continue;
        }
        // Output o covers source [o * source, (o + 1) * source) in units of
        // 1/output of a source pixel; each source pixel weighs its overlap.
        const long long lo = static_cast<long long>(o) * source, hi = lo + source;
        const int s0 = static_cast<int>(lo / output), s1 = static_cast<int>((hi - 1) / output);
        std::vector<long long> parts;
        for (int s = s0; s <= s1; ++s) {
            const long long a = std::max(lo, static_cast<long long>(s) * output);
            const long long b = std::min(hi, static_cast<long long>(s + 1) * output);
            parts.push_back(b - a);
        }
        first.push_back(s0);
        count.push_back(s1 - s0 + 1);
        const auto w = Apportion(parts, source);
        weights.insert(weights.end(), w.begin(), w.end());
    }
    touch_first.assign(At(source), output);
    touch_last.assign(At(source), -1);
    for (int o = 0; o < output; ++o) {
        for (int s = first[At(o)]; s < first[At(o)] + count[At(o)]; ++s) {
            touch_first[At(s)] = std::min(touch_first[At(s)], o);
            touch_last[At(s)] = std::max(touch_last[At(s)], o);
        }
    }
}

std::pair<int, int> AxisScale::OutputsOf(int from, int to) const {
    from = std::max(from, 0);
    to = std::min(to, source);
    if (from >= to) return {0, 0};
    return {touch_first[At(from)], touch_last[At(to - 1)] + 1};
}

Scaler::Scaler(int source_w, int source_h, int output_w, int output_h)
    : columns_(source_w, output_w), rows_(source_h, output_h) {}

Rect Scaler::OutputOf(const Rect& source) const {
    const auto [left, right] = columns_.OutputsOf(source.left, source.Right());
    const auto [top, bottom] = rows_.OutputsOf(source.top, source.Bottom());
    if (left >= right || top >= bottom) return {};
    return {left, top, right - left, bottom - top};
}

void Scaler::Scale(const std::uint8_t* pixels, const Palette& palette, const Rect& wanted, std::uint32_t* out,
                   std::ptrdiff_t stride) const {
    const Rect region = Clip(wanted, OutputWidth(), OutputHeight());
    if (region.Empty()) return;
    // Separable: each source row that the region reads is scaled across
    // once, then rows are mixed. Across, a colour's three channels ride in
    // 16-bit lanes of one word, so that one multiply weighs all three (at
    // most 255 * 256 a lane); down, red and blue share a word in 32-bit
    // lanes and green goes alone (at most 255 * 256 * 256).
    std::uint64_t lanes[16];
    for (int i = 0; i < 16; ++i) {
        const Rgb& c = palette[At(i)];
        lanes[i] = c.r | static_cast<std::uint64_t>(c.g) << 16 | static_cast<std::uint64_t>(c.b) << 32;
    }
    const int row0 = rows_.first[At(region.top)];
    const int row1 = rows_.first[At(region.Bottom() - 1)] + rows_.count[At(region.Bottom() - 1)];
    const std::size_t w = At(region.width);
    // Left unset, as every entry is written before it is read.
    const std::unique_ptr<std::uint64_t[]> across(new std::uint64_t[At(row1 - row0) * w]);
    // Column by column, so that its taps are read once for all its rows.
    const std::size_t source_width = At(SourceWidth());
    for (int x = region.left; x < region.Right(); ++x) {
        const std::uint16_t* weight = columns_.weights.data() + columns_.offset[At(x)];
        const std::uint8_t* src = pixels + At(row0) * source_width + At(columns_.first[At(x)]);
        std::uint64_t* dst = across.get() + At(x - region.left);
        const int count = columns_.count[At(x)];
        if (count == 1) {
            for (int sy = row0; sy < row1; ++sy, src += source_width, dst += w) *dst = lanes[src[0] & 15] << 8;
        } else if (count == 2) {
            const std::uint64_t w0 = weight[0], w1 = weight[1];
            for (int sy = row0; sy < row1; ++sy, src += source_width, dst += w) {
                *dst = lanes[src[0] & 15] * w0 + lanes[src[1] & 15] * w1;
            }
        } else {
            for (int sy = row0; sy < row1; ++sy, src += source_width, dst += w) {
                std::uint64_t sum = 0;
                for (int k = 0; k < count; ++k) sum += lanes[src[k] & 15] * weight[k];
                *dst = sum;
            }
        }
    }
    constexpr std::uint64_t kRedBlue = 0x0000FFFF0000FFFFull;
    for (int y = region.top; y < region.Bottom(); ++y) {
        std::uint32_t* line = out + (y - region.top) * stride;
        const std::uint16_t* weight = rows_.weights.data() + rows_.offset[At(y)];
        const std::uint64_t* first = across.get() + At(rows_.first[At(y)] - row0) * w;
        const int count = rows_.count[At(y)];
        const auto put = [&](std::size_t x, std::uint64_t red_blue, std::uint64_t green) {
            const std::uint32_t r = static_cast<std::uint32_t>(((red_blue & 0xFFFFFFFFu) + 32768) >> 16);
            const std::uint32_t g = static_cast<std::uint32_t>((green + 32768) >> 16);
            const std::uint32_t b = static_cast<std::uint32_t>(((red_blue >> 32) + 32768) >> 16);
            line[x] = r << 16 | g << 8 | b;
        };
        // Most rows read one or two: those without the loop.
        if (count == 1) {
            for (std::size_t x = 0; x < w; ++x) put(x, (first[x] & kRedBlue) << 8, (first[x] >> 16 & 0xFFFF) << 8);
        } else if (count == 2) {
            const std::uint64_t w0 = weight[0], w1 = weight[1];
            const std::uint64_t* second = first + w;
            for (std::size_t x = 0; x < w; ++x) {
                put(x, (first[x] & kRedBlue) * w0 + (second[x] & kRedBlue) * w1,
                    (first[x] >> 16 & 0xFFFF) * w0 + (second[x] >> 16 & 0xFFFF) * w1);
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                std::uint64_t red_blue = 0, green = 0;
                for (int k = 0; k < count; ++k) {
                    const std::uint64_t a = first[At(k) * w + x];
                    red_blue += (a & kRedBlue) * weight[k];
                    green += (a >> 16 & 0xFFFF) * weight[k];
                }
                put(x, red_blue, green);
            }
        }
    }
}

ScaledImage::ScaledImage(int source_w, int source_h, int width, int height, Fit fit)
    : width_(width),
      height_(height),
      area_(fit == Fit::FourThree ? FourThreeInside(width, height) : Rect{0, 0, width, height}),
      scaler_(source_w, source_h, area_.width, area_.height),
      pixels_(At(width) * At(height), 0) {}

Rect ScaledImage::Update(const Picture& picture) {
    if (area_.Empty()) return {};
    // A new palette changes every pixel.
    const bool whole = !drawn_ || *picture.palette != palette_;
    drawn_ = true;
    palette_ = *picture.palette;
    const Rect region = whole ? Rect{0, 0, area_.width, area_.height} : scaler_.OutputOf(picture.Changed());
    if (region.Empty()) return {};
    scaler_.Scale(picture.pixels, palette_, region,
                  pixels_.data() + At(area_.top + region.top) * At(width_) + At(area_.left + region.left), width_);
    return {area_.left + region.left, area_.top + region.top, region.width, region.height};
}

std::vector<std::uint32_t> ScaleFourThree(const Picture& picture, int width, int height) {
    ScaledImage image(picture.width, picture.height, width, height, ScaledImage::Fit::FourThree);
    image.Update(picture);  // the first update scales the whole picture
    return image.Pixels();
}

}  // namespace pc
