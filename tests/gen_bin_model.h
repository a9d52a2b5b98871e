// The coverage bins written again from their definitions, for the tests: the
// taps as literals, rounding in floating point, the extremes found by trying
// every triple. Nothing here uses the program's own bin code.
#ifndef YUVCONV_TESTS_GEN_BIN_MODEL_H
#define YUVCONV_TESTS_GEN_BIN_MODEL_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace yuvconv::testing_support {

class bin_model {
public:
    static const bin_model& get() {
        static const bin_model model;
        return model;
    }

    // Every bin name, in the program's table order.
    const std::vector<std::string>& names() const { return names_; }

    // The sum of row k (0 Y, 1 U, 2 V).
    static long sum(int k, int r, int g, int b) {
        static const long taps[3][3] = {{131, 258, 50}, {-75, -148, 224}, {224, -188, -36}};
        return taps[k][0] * r + taps[k][1] * g + taps[k][2] * b;
    }
    static long output(int k, long s) {
        static const long offsets[3] = {16, 128, 128};
        return static_cast<long>(std::floor((static_cast<double>(s) + 256.0) / 512.0)) + offsets[k];
    }

    static constexpr std::size_t bin_total = 13 + 3 * 11;
    using counts = std::array<std::uint64_t, bin_total>;

    // Adds one to the count of every bin the entry falls in (indices as in
    // names()).
    void count(std::uint32_t flag, int r, int g, int b, counts& hits) const {
        if ((flag & 0xff) == 0) {
            ++hits[flag == 0 ? 0 : 1];
            return;
        }
        ++hits[flag == 1 ? 2 : 3];
        for (int c = 0; c < 8; ++c)
            if (r == (c & 1) * 255 && g == (c >> 1 & 1) * 255 && b == (c >> 2 & 1) * 255) ++hits[4 + c];
        if (r == g && g == b) ++hits[12];
        for (int k = 0; k < 3; ++k) {
            const long s = sum(k, r, g, b);
            std::uint64_t* h = &hits[13 + 11 * k];
            // The fraction of s / 512, in 512ths, for negative sums too.
            const long frac = s - 512 * static_cast<long>(std::floor(static_cast<double>(s) / 512.0));
            const long out = output(k, s);
            h[0] += s < 0;
            h[1] += s == 0;
            h[2] += s > 0;
            h[3] += s > 0 && frac == 256;
            h[4] += s < 0 && frac == 256;
            h[5] += frac == 255;
            h[6] += frac == 257;
            h[7] += s == min_sum_[k];
            h[8] += s == max_sum_[k];
            h[9] += out == min_out_[k];
            h[10] += out == max_out_[k];
        }
    }

    // The counts by name.
    std::map<std::string, std::uint64_t> by_name(const counts& hits) const {
        std::map<std::string, std::uint64_t> m;
        for (std::size_t i = 0; i < bin_total; ++i) m[names_[i]] = hits[i];
        return m;
    }

    // Whether any triple (or flag, for the first four) can fall in each bin:
    // found by trying all 2^24 triples.
    const std::array<bool, bin_total>& reachable() const { return reachable_; }

    long min_sum(int k) const { return min_sum_[k]; }
    long max_sum(int k) const { return max_sum_[k]; }
    long min_output(int k) const { return min_out_[k]; }
    long max_output(int k) const { return max_out_[k]; }

private:
    bin_model() {
        names_ = {"pass_through", "pass_through_high_bits", "converted_flag_1", "converted_other_flag"};
        for (const char* c : {"black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"})
            names_.push_back(std::string("corner_") + c);
        names_.push_back("grey_axis");
        for (const char* row : {"y_", "u_", "v_"})
            for (const char* t : {"sum_negative", "sum_zero", "sum_positive", "tie_positive", "tie_negative",
                                  "below_half", "above_half", "sum_min", "sum_max", "output_min", "output_max"})
                names_.push_back(std::string(row) + t);
        for (int k = 0; k < 3; ++k) {
            min_sum_[k] = max_sum_[k] = sum(k, 0, 0, 0);
            min_out_[k] = max_out_[k] = output(k, 0);
            for (int r = 0; r < 256; ++r)
                for (int g = 0; g < 256; ++g)
                    for (int b = 0; b < 256; ++b) {
                        const long s = sum(k, r, g, b), out = output(k, s);
                        min_sum_[k] = std::min(min_sum_[k], s);
                        max_sum_[k] = std::max(max_sum_[k], s);
                        min_out_[k] = std::min(min_out_[k], out);
                        max_out_[k] = std::max(max_out_[k], out);
                    }
        }
        counts all{};
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) count(1, r, g, b, all);
        exhaustive_ = all;
        count(0, 0, 0, 0, all);
        count(0x100, 0, 0, 0, all);
        count(2, 0, 0, 0, all);
        for (std::size_t i = 0; i < bin_total; ++i) reachable_[i] = all[i] != 0;
    }

public:
    // The counts of every triple, once each, with flag 1.
    const counts& exhaustive() const { return exhaustive_; }

private:
    counts exhaustive_{};
    std::array<bool, bin_total> reachable_{};
    std::vector<std::string> names_;
    long min_sum_[3], max_sum_[3], min_out_[3], max_out_[3];
};

}  // namespace yuvconv::testing_support

#endif
