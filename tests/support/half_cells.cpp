/*
 * Computes reference colours for a terminal picture and the distance between two colours.
 * half_cell_means averages the frame in its 8-bit values, while delta_e76 takes two such triples
 * through lab_of and measures the straight line between the results. colour_of_256 and components
 * together turn a terminal index into a triple that delta_e76 accepts.
 */
#include "half_cells.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

std::vector<double> half_cell_means(const std::vector<unsigned char> &frame, const unsigned char *rgb, int width,
                                    int height)
{
    std::vector<double> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    for (int y = 0; y < height; ++y) {
        // Edges may fall inside a pixel: with height 48, cell 1 spans rows 4.17 to 8.33, so row 4
        // weighs 0.83, rows 5 to 7 weigh 1 and row 8 weighs 0.33.
        const double y0 = y * 200.0 / height, y1 = (y + 1) * 200.0 / height;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * 320.0 / width, x1 = (x + 1) * 320.0 / width;
            double *sum = &out[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            // The test against 200 keeps the index inside the frame even if y1 rounds to just
            // above it.
            for (int sy = static_cast<int>(y0); sy < 200 && sy < y1; ++sy)
                for (int sx = static_cast<int>(x0); sx < 320 && sx < x1; ++sx) {
                    const double weight =
                        (std::min(sx + 1.0, x1) - std::max<double>(sx, x0)) * (std::min(sy + 1.0, y1) - std::max<double>(sy, y0));
                    for (size_t c = 0; c < 3; ++c)
                        sum[c] += weight * rgb[3 * frame[static_cast<size_t>(sy * 320 + sx)] + c];
                }
            // The weights add up to the cell's area, so this division makes the sum a mean.
            for (size_t c = 0; c < 3; ++c)
                sum[c] /= (x1 - x0) * (y1 - y0);
        }
    }
    return out;
}

static void lab_of(const double *rgb, double *lab)
{
    double linear[3];
    for (int c = 0; c < 3; ++c) {
        const double v = rgb[c] / 255;
        linear[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    // Dividing by the white point brings white to about 1 on each axis, hence L near 100 and a and
    // b near 0.
    const double x = (0.4124 * linear[0] + 0.3576 * linear[1] + 0.1805 * linear[2]) / 0.95047;
    const double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
    const double z = (0.0193 * linear[0] + 0.1192 * linear[1] + 0.9505 * linear[2]) / 1.08883;
    // Both branches give 6/29 at the threshold, so the curve has no step there.
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    lab[0] = 116 * f(y) - 16;
    lab[1] = 500 * (f(x) - f(y));
    lab[2] = 200 * (f(y) - f(z));
}

double delta_e76(const double *rgb, const double *other_rgb)
{
    double p[3], q[3];
    lab_of(rgb, p);
    lab_of(other_rgb, q);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

unsigned colour_of_256(unsigned index)
{
    static const unsigned levels[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        const unsigned grey = 8 + 10 * (index - 232);
        return grey << 16 | grey << 8 | grey;
    }
    // An index below 16 would wrap round here. For 110 the remainder is 94, giving levels 2, 3 and
    // 4: 0x87AFD7.
    index -= 16;
    return levels[index / 36] << 16 | levels[index / 6 % 6] << 8 | levels[index % 6];
}

void components(unsigned rgb, double *out)
{
    out[0] = rgb >> 16 & 255;
    out[1] = rgb >> 8 & 255;
    out[2] = rgb & 255;
}
