#include "check/checker.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "check/matching_blocks.h"
#include "check/stimulus_reader.h"
#include "check/target_region.h"

namespace yuvconv::check {

namespace {

// The results file, read in fixed pieces.
class results_stream {
public:
    enum class step : std::uint8_t { entry, end, failed, malformed };

    explicit results_stream(byte_source& source) : source_(source) {}

    step next(result_entry& entry) {
        for (;;) {
            switch (reader_.next(p_, end_, entry)) {
            case results_reader::step::value: return step::entry;
            case results_reader::step::malformed: return step::malformed;
            case results_reader::step::need_input: break;
            }
            if (ended_) return step::end;
            const ssize_t got = read_some(source_, buffer_, sizeof buffer_);
            if (got < 0) {
                error_ = errno;
                return step::failed;
            }
            if (got == 0) {
                ended_ = true;
                switch (reader_.finish(entry)) {
                case results_reader::step::value: return step::entry;
                case results_reader::step::malformed: return step::malformed;
                case results_reader::step::need_input: return step::end;
                }
            }
            p_ = buffer_;
            end_ = buffer_ + got;
        }
    }

    int error() const { return error_; }
    const malformed_line& malformed() const { return reader_.error(); }

    bool at_line_start() const { return reader_.at_line_start(); }
    std::uint64_t line() const { return reader_.line(); }
    const char* pending() const { return p_; }
    const char* pending_end() const { return end_; }
    // The caller has read count value lines, up to p.
    void take_lines(std::uint64_t count, std::uint64_t values, const char* p) {
        reader_.take_lines(count, values);
        p_ = p;
    }

private:
    byte_source& source_;
    results_reader reader_;
    const char* p_ = buffer_;
    const char* end_ = buffer_;
    bool ended_ = false;
    int error_ = 0;
    char buffer_[128 * 1024];
};

// Standard output through one buffer; the first failed write is kept and
// everything after it dropped.
class report_writer {
public:
    explicit report_writer(byte_sink& sink) : sink_(sink) {}

    char* room(std::size_t n) {
        if (static_cast<std::size_t>(buffer_ + sizeof buffer_ - at_) < n) flush();
        return at_;
    }
    void commit(std::size_t n) { at_ += n; }
    bool flush() {
        if (!failed_ && !write_all(sink_, buffer_, static_cast<std::size_t>(at_ - buffer_))) {
            failed_ = true;
            error_ = errno;
        }
        at_ = buffer_;
        return !failed_;
    }
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    byte_sink& sink_;
    char buffer_[64 * 1024];
    char* at_ = buffer_;
    bool failed_ = false;
    int error_ = 0;
};

char* put(char* p, const char* text) {
    while (*text) *p++ = *text++;
    return p;
}

// A literal's bytes, its NUL left out, in one copy of known length.
template <std::size_t n>
char* put_text(char* p, const char (&text)[n]) {
    std::memcpy(p, text, n - 1);
    return p + n - 1;
}

// Two decimal digits of each of 0 to 99: the summary's counts are a few
// look-ups and copies.
constexpr auto decimal_pairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[2 * i] = static_cast<char>('0' + i / 10);
        t[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

constexpr auto powers_of_ten = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
}();

char* put(char* p, std::uint64_t n) {
    // The digits from the bits: 1233 / 4096 is just above log10(2).
    const unsigned guess = static_cast<unsigned>(64 - std::countl_zero(n | 1)) * 1233 >> 12;
    const unsigned length = guess + 1 - ((n | 1) < powers_of_ten[guess]);
    char* d = p + length;
    for (; n >= 100; n /= 100) {
        d -= 2;
        std::memcpy(d, &decimal_pairs[2 * (n % 100)], 2);
    }
    if (n >= 10) std::memcpy(d - 2, &decimal_pairs[2 * n], 2);
    else d[-1] = static_cast<char>('0' + n);
    return p + length;
}

// A little-endian word's bytes at p, on either kind of machine.
void store_word(char* p, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

// A line number as put writes it, with 8 bytes of room at p: below 10^8 in
// one word, all eight digits at once (the quotients by 10000, 100 and 10 in
// lanes of the word), stored without its leading zeros.
char* put_line_number(char* p, std::uint64_t n) {
    if (n >= 100000000) return put(p, n);
    const auto low = static_cast<std::uint32_t>(n);
    const std::uint64_t halves = low / 10000 | std::uint64_t{low % 10000} << 32;  // the first four digits low
    // x * 10486 >> 20 is x / 100 below 10^4, and x * 103 >> 10 is x / 10 below 100.
    const std::uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007f0000007f;
    const std::uint64_t pairs = hundreds | (halves - hundreds * 100) << 16;
    const std::uint64_t tens = (pairs * 103 >> 10) & 0x000f000f000f000f;
    const std::uint64_t digits = tens | (pairs - tens * 10) << 8;
    const unsigned zeros = digits ? static_cast<unsigned>(std::countr_zero(digits)) / 8 : 7;
    store_word(p, (digits | 0x3030303030303030) >> (8 * zeros));
    return p + 8 - zeros;
}

// "hh_hh_hh" of three bytes, as a little-endian word.
std::uint64_t hex_triple_word(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return std::uint64_t{output_digit_pairs[a]} | std::uint64_t{'_'} << 16 |
           std::uint64_t{output_digit_pairs[b]} << 24 | std::uint64_t{'_'} << 40 |
           std::uint64_t{output_digit_pairs[c]} << 48;
}

// A value as format_value writes it, "yy_uu_vv", in one word where it is
// known; 8 bytes at p.
inline char* put_value(char* p, const result_value& v) {
    if (!v.known) format_value(v, p);
    else store_word(p, hex_triple_word(component(v, 0), component(v, 1), component(v, 2)));
    return p + 8;
}

// The text of each difference of two components, -255 to +255, as
// put_signed writes it: up to four bytes, and its length.
struct difference_text {
    char text[4];
    std::uint8_t length;
};
constexpr auto difference_texts = [] {
    std::array<difference_text, 511> t{};
    for (int d = -255; d <= 255; ++d) {
        difference_text& x = t[static_cast<std::size_t>(d + 255)];
        const int size = d < 0 ? -d : d;
        x.text[0] = d < 0 ? '-' : '+';
        std::uint8_t n = 1;
        if (size >= 100) x.text[n++] = static_cast<char>('0' + size / 100);
        if (size >= 10) x.text[n++] = static_cast<char>('0' + size / 10 % 10);
        x.text[n++] = static_cast<char>('0' + size % 10);
        x.length = n;
    }
    return t;
}();

char* put_counted(char* p, std::uint64_t n, const char* one, const char* many) {
    p = put(p, n);
    *p++ = ' ';
    return put(p, n == 1 ? one : many);
}

std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The six digits of a converter output line "yy_uu_vv" (as one
// little-endian word), and the newline: the line as $writememh spells it.
inline std::uint64_t digits_line(std::uint64_t line) {
    return (line & 0xffff) | (line >> 8 & 0xffff0000) | (line >> 16 & 0xffff00000000) | std::uint64_t{'\n'} << 48;
}

// How many of the 4 * quads lines at e (the converter's output) g repeats in
// $writememh's spelling (as digits_line gives it), four at a time: a
// multiple of four. g needs a byte more than its lines, for the last word.
template <std::uint64_t (*digits_of)(std::uint64_t)>
__attribute__((always_inline)) inline std::size_t digits_lines_of(const char* e, const char* g,
                                                                  std::uint64_t quads) {
    std::size_t n = 0;
    for (; n < quads; ++n, e += 36, g += 28) {
        std::uint64_t differ = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const std::uint64_t w = load8(e + 9 * i);
            differ |= digits_of(w) ^ (load8(g + 7 * i) & 0xffffffffffffff);
            differ |= (w & 0xff) == '/';  // a comment line
        }
        if (differ != 0) break;
    }
    return 4 * n;
}

// Skips the comment line at p if its newline is before end: where the next
// line starts, or nullptr.
inline const char* past_line(const char* p, const char* end) {
    const void* const nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return nl ? static_cast<const char*>(nl) + 1 : nullptr;
}

// A run of lines in $writememh's spelling from e and g on: quads by
// quads_of, then lines one by one, each time up to a comment line of g
// (such as the address line that $writememh writes every sixteen words),
// which is passed, and on. At most `most` entries.
template <std::size_t (*quads_of)(const char*, const char*, std::uint64_t), std::uint64_t (*digits_of)(std::uint64_t)>
__attribute__((always_inline)) inline digits_span digits_run_of(const char* e, const char* e_end, const char* g,
                                                                const char* g_end, std::uint64_t most) {
    digits_span d;
    const char* const e_from = e;
    const char* const g_from = g;
    for (;;) {
        const std::uint64_t quads =
            std::min<std::uint64_t>({(most - d.entries) / 4, static_cast<std::uint64_t>(e_end - e) / 36,
                                     static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(g_end - g - 1, 0)) / 28});
        const std::size_t taken = quads_of(e, g, quads);
        e += 9 * taken;
        g += 7 * taken;
        d.entries += taken;
        while (d.entries < most && e_end - e >= 9 && g_end - g >= 8 && (load8(e) & 0xff) != '/' &&
               (load8(g) & 0xffffffffffffff) == digits_of(load8(e))) {
            e += 9;
            g += 7;
            ++d.entries;
        }
        if (d.entries == most || g == g_end || *g != '/') break;
        const char* const next = past_line(g, g_end);
        if (!next) break;
        g = next;
        ++d.comments;
    }
    d.e_bytes = static_cast<std::size_t>(e - e_from);
    d.g_bytes = static_cast<std::size_t>(g - g_from);
    return d;
}

std::size_t digits_lines_shifts(const char* e, const char* g, std::uint64_t quads) {
    return digits_lines_of<digits_line>(e, g, quads);
}

digits_span digits_run_shifts(const char* e, const char* e_end, const char* g, const char* g_end,
                              std::uint64_t most) {
    return digits_run_of<digits_lines_shifts, digits_line>(e, e_end, g, g_end, most);
}

#if defined(__x86_64__)
YUVCONV_TARGET_BEGIN("bmi2")
inline std::uint64_t digits_line_pext(std::uint64_t line) {
    return _pext_u64(line, 0xffff00ffff00ffff) | std::uint64_t{'\n'} << 48;
}

inline std::size_t digits_lines_bmi2(const char* e, const char* g, std::uint64_t quads) {
    return digits_lines_of<digits_line_pext>(e, g, quads);
}

digits_span digits_run_bmi2(const char* e, const char* e_end, const char* g, const char* g_end,
                            std::uint64_t most) {
    return digits_run_of<digits_lines_bmi2, digits_line_pext>(e, e_end, g, g_end, most);
}
YUVCONV_TARGET_END
#endif

// With AVX-512 VBMI, eight lines a step: one permutation takes the digits
// and newlines of eight converter lines (72 bytes) to the places they have
// in $writememh's spelling (56 bytes), which one comparison tests.
#if defined(__x86_64__)
YUVCONV_TARGET_BEGIN("avx512f,avx512bw,avx512vbmi,bmi2")
inline std::size_t digits_lines_vbmi(const char* e, const char* g, std::uint64_t quads) {
    // Byte j of the lines in $writememh's spelling is byte j % 7 of line
    // j / 7: byte 0, 1, 3, 4, 6 or 7 of the converter's line at 9 * (j / 7),
    // or the newline.
    static constexpr auto places = [] {
        std::array<char, 64> t{};
        for (unsigned j = 0; j < 56; ++j) t[j] = static_cast<char>(9 * (j / 7) + j % 7 + j % 7 / 2);
        return t;
    }();
    constexpr __mmask64 eight = (__mmask64{1} << 56) - 1, four = (__mmask64{1} << 28) - 1;
    constexpr __mmask64 newlines = 0x0081020408102040;  // bytes 6, 13, ... 55
    constexpr __mmask64 starts = 0x8040201008040201;    // of the converter's eight lines
    const __m512i index = _mm512_loadu_si512(places.data());
    const __m512i slash = _mm512_set1_epi8('/'), newline = _mm512_set1_epi8('\n');
    // The bytes of four or eight lines that g repeats, a bit each.
    const auto same_bytes = [&](const char* at, __mmask64 first, __mmask64 second, __mmask64 lines) {
        const __m512i a = _mm512_maskz_loadu_epi8(first, at);
        const __m512i want = _mm512_mask_mov_epi8(
            _mm512_permutex2var_epi8(a, index, _mm512_maskz_loadu_epi8(second, at + 64)), newlines, newline);
        const __mmask64 same = _mm512_mask_cmpeq_epi8_mask(lines, want, _mm512_maskz_loadu_epi8(lines, g));
        // A comment line takes its quad out, and the quads after it.
        const __mmask64 comments = _mm512_mask_cmpeq_epi8_mask(starts, a, slash);
        return comments == 0 ? same : comments & 0x08040201 ? 0 : same & four;
    };
    std::size_t n = 0;
    for (; n + 2 <= quads; n += 2, e += 72, g += 56) {
        const __mmask64 s = same_bytes(e, ~__mmask64{0}, 0xff, eight);
        if (s != eight) return 4 * (n + ((s & four) == four));
    }
    if (n < quads && same_bytes(e, (__mmask64{1} << 36) - 1, 0, four) == four) ++n;
    return 4 * n;
}

digits_span digits_run_vbmi(const char* e, const char* e_end, const char* g, const char* g_end,
                            std::uint64_t most) {
    return digits_run_of<digits_lines_vbmi, digits_line_pext>(e, e_end, g, g_end, most);
}
YUVCONV_TARGET_END
#endif

}  // namespace

bool digits_way_supported(digits_way way) {
    switch (way) {
    case digits_way::shifts: return true;
#if defined(__x86_64__)
    case digits_way::pext: return __builtin_cpu_supports("bmi2");
    case digits_way::vbmi:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
#else
    case digits_way::pext:
    case digits_way::vbmi: return false;
#endif
    }
    return false;
}

std::size_t digits_lines_with(digits_way way, const char* e, const char* g, std::uint64_t quads) {
#if defined(__x86_64__)
    if (way == digits_way::vbmi) return digits_lines_vbmi(e, g, quads);
    if (way == digits_way::pext) return digits_lines_bmi2(e, g, quads);
#else
    (void)way;  // shifts are the only way here
#endif
    return digits_lines_shifts(e, g, quads);
}

digits_span digits_run_with(digits_way way, const char* e, const char* e_end, const char* g, const char* g_end,
                            std::uint64_t most) {
#if defined(__x86_64__)
    if (way == digits_way::vbmi) return digits_run_vbmi(e, e_end, g, g_end, most);
    if (way == digits_way::pext) return digits_run_bmi2(e, e_end, g, g_end, most);
#else
    (void)way;  // shifts are the only way here
#endif
    return digits_run_shifts(e, e_end, g, g_end, most);
}

namespace {

// The widest way, chosen on first use (not while the program starts, when
// the processor's features may not be known yet).
digits_span digits_run(const char* e, const char* e_end, const char* g, const char* g_end, std::uint64_t most) {
    using run_fn = digits_span (*)(const char*, const char*, const char*, const char*, std::uint64_t);
    static const run_fn best = [] {
#if defined(__x86_64__)
        if (digits_way_supported(digits_way::vbmi)) return digits_run_vbmi;
        if (digits_way_supported(digits_way::pext)) return digits_run_bmi2;
#endif
        return digits_run_shifts;
    }();
    return best(e, e_end, g, g_end, most);
}

#if defined(__x86_64__) || defined(__i386__)
YUVCONV_TARGET_BEGIN("avx2")
// Whether each of 32 bytes of e is g's and is no '/', a bit each.
inline std::uint32_t same_data_bytes(const char* e, const char* g, __m256i slash) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_andnot_si256(_mm256_cmpeq_epi8(w, slash), _mm256_cmpeq_epi8(w, v))));
}

// The whole lines of the first `bytes` (a multiple of 9) that g repeats and
// that hold no '/': steps of 32 lines, then vectors from the step that
// stopped them to the first byte that differs.
std::size_t matching_lines_avx2(const char* e, const char* g, std::size_t bytes) {
    constexpr std::size_t step = 32 * output_line_size;
    const __m256i slash = _mm256_set1_epi8('/');
    std::size_t at = 0;
    for (; at + step <= bytes; at += step) {
        __m256i same = _mm256_set1_epi8(-1);
        for (std::size_t i = 0; i < step; i += 32) {
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + at + i));
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + at + i));
            same = _mm256_and_si256(same, _mm256_andnot_si256(_mm256_cmpeq_epi8(w, slash), _mm256_cmpeq_epi8(w, v)));
        }
        if (_mm256_movemask_epi8(same) != -1) break;
    }
    for (; at + 32 <= bytes; at += 32) {
        const std::uint32_t same = same_data_bytes(e + at, g + at, slash);
        if (same != ~0u) return (at + static_cast<unsigned>(std::countr_one(same))) / output_line_size * output_line_size;
    }
    while (at < bytes && e[at] == g[at] && e[at] != '/') ++at;
    return at / output_line_size * output_line_size;
}

identical_span identical_lines_avx2(const char* e, const char* e_end, const char* g, const char* g_end,
                                   std::uint64_t most) {
    const auto room = static_cast<std::size_t>(std::min(e_end - e, g_end - g));
    const __m256i newline = _mm256_set1_epi8('\n'), slash = _mm256_set1_epi8('/');
    const auto mask = [](__m256i low, __m256i high) {
        return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
    };
    identical_span span;
    std::uint64_t comments = 0;      // comment lines ended
    std::uint64_t open_comment = 0;  // a comment line begun after the last newline
    std::uint64_t line_start = 1;    // the next step begins a line
    for (std::size_t at = 0; at + 64 <= room; at += 64) {
        const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + at));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + at + 32));
        const __m256i same = _mm256_and_si256(
            _mm256_cmpeq_epi8(w0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + at))),
            _mm256_cmpeq_epi8(w1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + at + 32))));
        if (_mm256_movemask_epi8(same) != -1) break;
        const std::uint64_t nl = mask(_mm256_cmpeq_epi8(w0, newline), _mm256_cmpeq_epi8(w1, newline));
        const std::uint64_t comment_starts =
            mask(_mm256_cmpeq_epi8(w0, slash), _mm256_cmpeq_epi8(w1, slash)) & (nl << 1 | line_start);
        line_start = nl >> 63;
        if (nl == 0) {
            open_comment |= comment_starts;
            continue;
        }
        const unsigned last = 63 - static_cast<unsigned>(std::countl_zero(nl));
        const std::uint64_t through_last = ~std::uint64_t{0} >> (63 - last);
        const std::uint64_t lines = span.lines + static_cast<unsigned>(std::popcount(nl));
        const std::uint64_t ended = comments + (open_comment != 0) +
                                    static_cast<unsigned>(std::popcount(comment_starts & through_last));
        if (lines - ended > most) break;
        span.lines = lines;
        comments = ended;
        open_comment = comment_starts & ~through_last;
        span.bytes = at + last + 1;
        // Past the comment lines: the data lines after them go faster in
        // blocks.
        if (comments != 0 && open_comment == 0) break;
    }
    span.entries = span.lines - comments;
    return span;
}

YUVCONV_TARGET_END

// With AVX-512BW a step is 64 lines in nine vectors, each compared with one
// instruction into a mask: half the work of the AVX2 step.
YUVCONV_TARGET_BEGIN("avx512f,avx512bw")
std::size_t matching_lines_avx512(const char* e, const char* g, std::size_t bytes) {
    constexpr std::size_t step = 64 * output_line_size;
    const __m512i slash = _mm512_set1_epi8('/');
    // Bit i: byte i of e is g's and no '/', for the bytes in `in`; the others
    // are not read.
    const auto same_bytes = [slash](const char* a, const char* b, __mmask64 in) {
        const __m512i w = _mm512_maskz_loadu_epi8(in, a);
        return _mm512_mask_cmpneq_epi8_mask(_mm512_mask_cmpeq_epi8_mask(in, w, _mm512_maskz_loadu_epi8(in, b)), w,
                                            slash);
    };
    std::size_t at = 0;
    for (; at + step <= bytes; at += step) {
        __mmask64 same = ~__mmask64{0};
        for (std::size_t i = 0; i < step; i += 64) same &= same_bytes(e + at + i, g + at + i, ~__mmask64{0});
        if (same != ~__mmask64{0}) break;
    }
    for (; at < bytes; at += 64) {
        const std::size_t left = bytes - at;
        const __mmask64 in = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __mmask64 same = same_bytes(e + at, g + at, in);
        if (same != in) return (at + static_cast<unsigned>(std::countr_one(same))) / output_line_size * output_line_size;
    }
    return bytes / output_line_size * output_line_size;
}
YUVCONV_TARGET_END

bool have_avx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

bool have_avx512() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}
#endif

// The run of lines at hand that match in the commonest shapes: the results
// spelt as yuvconv writes them ("51_5b_f0\n", the same bytes as the expected
// line), as $writememh does ("515bf0\n", its digits), or either in upper case
// or with "\r\n"; comment lines of either file, and blank lines of the
// results, between them. Taken from both readers; returns how many entries
// matched. Any other line, and the last few bytes of either buffer, are left
// to the exact way.
// A pair of entries that differ, read in bulk: their values are plain, and
// the lines are taken, for the caller to count as the exact way would.
struct bulk_mismatch {
    bool found = false;
    expected_entry e;
    result_entry g;
};

// The entries tried for causes that runs of lines in yuvconv's spelling
// pass: the first at entry `next` of the bulk's run, then one in `every`.
// Each is taken down (its index in the run and its stimulus line) until
// the room is full; the bulk stops at the next one where it reads lines any
// other way, for the exact way to take it.
struct bulk_samples {
    std::uint64_t next;
    std::uint64_t every;
    static constexpr unsigned room = 64;
    unsigned count = 0;
    std::uint64_t index[room], line[room];
};

std::uint64_t match_in_bulk(stimulus_reader& expected, results_stream& got, std::uint64_t most,
                            bulk_mismatch& pending, bulk_samples& samples) {
    static_assert(output_line_size == 9);
    if constexpr (std::endian::native != std::endian::little) return 0;
    if (!expected.at_line_start() || !got.at_line_start()) return 0;
    const char* e = expected.pending();
    const char* const e_end = expected.pending_end();
    const char* g = got.pending();
    const char* const g_end = got.pending_end();
    std::uint64_t count = 0, e_lines = 0, g_lines = 0;
    unsigned single = 0;  // lines to take one by one before blocks are tried again
    // A results line of a common shape with another value than e's: the
    // pair is taken as a mismatch, and the run ends.
    const auto differs = [&](long value, std::size_t length) {
        pending.found = true;
        pending.e = {expected.line() + e_lines + count, result_value::of(converted_value(e))};
        pending.g = {got.line() + g_lines + count, result_value::of(static_cast<std::uint32_t>(value))};
        e += output_line_size;
        g += length;
    };
    // The most entries that the ways other than the runs of data lines
    // take: up to the next entry tried for causes. The runs pass those while
    // there is room to take them down.
    const auto before_sample = [&] { return std::min(most, samples.next); };
    const auto run_most = [&] {
        // Up to the first entry tried for causes that the room cannot take.
        const std::uint64_t left = bulk_samples::room - samples.count;
        const std::uint64_t most_left = (std::numeric_limits<std::uint64_t>::max() - samples.next) / samples.every;
        return left > most_left ? most : std::min(most, samples.next + left * samples.every);
    };
    // The entries tried for causes among the next `lines` data lines, which
    // follow each other in the stimulus: entry k of them is its line
    // first + k.
    const auto pass_samples = [&](std::uint64_t lines) {
        const std::uint64_t first = expected.line() + e_lines + count;
        for (; samples.next < count + lines && samples.count < bulk_samples::room; samples.next += samples.every) {
            samples.index[samples.count] = samples.next;
            samples.line[samples.count] = first + (samples.next - count);
            ++samples.count;
        }
    };
    while (e_end - e >= 9 && count < most) {
        const std::uint64_t block_most = run_most();
        if (single == 0 && block_most >= count + 8) {
            // Blocks of data lines, then identical bytes with comment lines
            // among them.
            const std::size_t bytes = matching_lines(e, e_end, g, g_end, block_most - count);
            const std::uint64_t lines = bytes / output_line_size;
            pass_samples(lines);
            e += bytes;
            g += bytes;
            count += lines;
            // At an entry tried for causes that the blocks did not take: the
            // exact way takes it.
            if (count >= before_sample()) break;
            // Only a comment line stops the lines in bulk where the bytes
            // are the same.
            const identical_span same =
                e != e_end && *e == '/' ? identical_lines(e, e_end, g, g_end, before_sample() - count) : identical_span{};
            e += same.bytes;
            g += same.bytes;
            count += same.entries;
            e_lines += same.lines - same.entries;
            g_lines += same.lines - same.entries;
            // What stopped them holds a difference (or a comment, for the
            // blocks alone); nothing taken at all, the results are likely of
            // another spelling.
            single = same.bytes != 0 ? 0 : bytes != 0 ? 8 : 64;
            continue;
        }
        if (count >= before_sample()) break;
        if (single != 0) --single;
        const std::uint64_t want = load8(e);  // "yy_uu_vv", a data line unless it is '/'
        if ((want & 0xff) == '/') {
            const char* const next = past_line(e, e_end);
            if (!next) break;
            e = next;
            ++e_lines;
            continue;
        }
        if (g_end - g >= 9 && load8(g) == want && g[8] == '\n') {
            g += 9;
        } else if (g_end - g >= 8) {
            if ((load8(g) & 0xffffffffffffff) == digits_line(want)) {
                // $writememh's spelling: its lines go on so, with its
                // address lines among them.
                const digits_span d = digits_run(e, e_end, g, g_end, run_most() - count);
                pass_samples(d.entries);
                e += d.e_bytes;
                g += d.g_bytes;
                count += d.entries;
                g_lines += d.comments;
                single = d.entries < single ? single - static_cast<unsigned>(d.entries) : 0;
                continue;
            } else if (*g == '/' || *g == '\n') {
                const char* const next = *g == '/' ? past_line(g, g_end) : g + 1;
                if (!next) break;
                g = next;
                ++g_lines;
                continue;
            } else if (g_end - g >= 9 && g[2] == '_' && g[5] == '_' && g[8] == '\n') {
                // yuvconv's spelling: the same value in upper case, or a
                // mismatch (or malformed) for the exact way.
                if ((load8(g) | (want >> 1 & 0x2020002020002020)) != want) {  // letters alone folded
                    const long v = underscored_line_value(g);
                    if (v >= 0) differs(v, output_line_size);
                    break;
                }
                g += 9;
            } else {
                std::size_t length;
                const long v = common_line_value(g, static_cast<std::size_t>(g_end - g), length);
                if (v < 0) break;
                if (static_cast<std::uint32_t>(v) != converted_value(e)) {
                    differs(v, length);
                    break;
                }
                g += length;
            }
        } else {
            break;
        }
        e += 9;
        ++count;
    }
    const std::uint64_t extra = pending.found ? 1 : 0;
    expected.take_lines(e, e_lines + count + extra);
    got.take_lines(g_lines + count + extra, count + extra, g);
    return count;
}

struct all_buffers {
    all_buffers(byte_source& stimulus, byte_source& results, byte_sink& out, bool bulk)
        : expected(stimulus, bulk), got(results), report(out) {}
    stimulus_reader expected;
    results_stream got;
    report_writer report;
};

char* put_hex(char* p, std::uint32_t v, int width) {
    char digits[8];
    int n = 0;
    do {
        digits[n++] = output_digits[v & 15];
        v >>= 4;
    } while (v != 0);
    for (; n < width; ++n) digits[n] = '0';
    while (n > 0) *p++ = digits[--n];
    return p;
}

char* put_signed(char* p, long long v) {
    *p++ = v < 0 ? '-' : '+';
    return put(p, static_cast<std::uint64_t>(v < 0 ? -v : v));
}

// A mean to two decimals, its sign always shown.
char* put_mean(char* p, double mean) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%+.2f", mean);
    for (int i = 0; i < n; ++i) *p++ = text[i];
    return p;
}

// The last entries examined one by one, for the search for shifted results.
// A run of matching entries taken in bulk breaks the sequence: the window
// starts again after it.
class shift_window {
public:
    static constexpr int reach = 16;          // shifts of up to 16 entries either way
    static constexpr unsigned size = 64;      // a power of two
    static constexpr unsigned decide_at = 48;  // entries in a dense run before a search

    // A value in a word: its 24 bits, and the top bit set when a digit is
    // unknown; two are the same value when the words are equal without it.
    struct slot {
        std::uint64_t stimulus_line, results_line;
        std::uint32_t expected, got;
        bool mismatch;
    };
    static std::uint32_t word_of(const result_value& v) { return v.bits | std::uint32_t{!v.known} << 31; }
    static bool same(std::uint32_t expected, std::uint32_t got) { return expected == got && !(got >> 31); }

    void clear() { count_ = 0; }
    // Written field by field: one entry is pushed for each taken.
    void push(std::uint64_t stimulus_line, std::uint64_t results_line, const result_value& expected,
              const result_value& got, bool mismatch) {
        slot& s = slots_[(first_ + count_) % size];
        s.stimulus_line = stimulus_line;
        s.results_line = results_line;
        s.expected = word_of(expected);
        s.got = word_of(got);
        s.mismatch = mismatch;
        if (count_ < size) ++count_;
        else first_ = (first_ + 1) % size;
    }
    unsigned count() const { return count_; }
    const slot& at(unsigned i) const { return slots_[(first_ + i) % size]; }  // 0 the oldest
    const slot& back(unsigned i) const { return at(count_ - 1 - i); }         // 0 the newest

    // Whether the last n entries all differ.
    bool dense(unsigned n) const {
        if (count_ < n) return false;
        for (unsigned i = 0; i < n; ++i)
            if (!back(i).mismatch) return false;
        return true;
    }

    // The shift that makes nearly all pairs of the window's last run of
    // mismatches match (nine in ten at least), if any: results entry i + by
    // against stimulus entry i.
    bool search(shift_finding& f) const {
        unsigned from = count_;
        while (from > 0 && at(from - 1).mismatch) --from;
        unsigned best_matched = 0, best_pairs = 0;
        int best = 0;
        for (int by = -reach; by <= reach; ++by) {
            if (by == 0) continue;
            unsigned matched = 0, pairs = 0;
            pair_range(by, from, [&](unsigned i, unsigned j) {
                ++pairs;
                matched += same(at(i).expected, at(j).got);
            });
            if (pairs >= 16 && matched * 10 >= pairs * 9 &&
                (best == 0 || matched * best_pairs > best_matched * pairs)) {
                best = by;
                best_matched = matched;
                best_pairs = pairs;
            }
        }
        if (best == 0) return false;
        f.found = true;
        f.by = best;
        // From the first pair of the run.
        f.matched = f.compared = 0;
        pair_range(best, from, [&](unsigned i, unsigned j) {
            if (f.compared++ == 0) {
                f.stimulus_line = at(i).stimulus_line;
                f.results_line = at(j).results_line;
            }
            f.matched += same(at(i).expected, at(j).got);
        });
        return true;
    }

    // Each pair (stimulus i, results j = i + by) with both in the window
    // from `from` on.
    template <class pair_fn>
    void pair_range(int by, unsigned from, pair_fn take) const {
        for (unsigned i = from; i < count_; ++i) {
            const long j = static_cast<long>(i) + by;
            if (j < static_cast<long>(from) || j >= static_cast<long>(count_)) continue;
            take(i, static_cast<unsigned>(j));
        }
    }

    // With a shift found, the newest entry's pair under it.
    void count_newest(shift_finding& f) const {
        const unsigned distance = static_cast<unsigned>(f.by < 0 ? -f.by : f.by);
        if (count_ <= distance) return;
        // by > 0: the newest result against the stimulus entry by before it;
        // by < 0: the newest stimulus entry against the result -by before it.
        const std::uint32_t e = f.by > 0 ? back(distance).expected : back(0).expected;
        const std::uint32_t g = f.by > 0 ? back(0).got : back(distance).got;
        ++f.compared;
        f.matched += same(e, g);
    }

private:
    slot slots_[size];
    unsigned first_ = 0, count_ = 0;
};

}  // namespace

bool matching_width_supported(matching_width width) {
    switch (width) {
    case matching_width::blocks: return true;
#if defined(__x86_64__) || defined(__i386__)
    case matching_width::avx2: return have_avx2();
    case matching_width::avx512: return have_avx512();
#else
    case matching_width::avx2:
    case matching_width::avx512: return false;
#endif
    }
    return false;
}

std::size_t matching_lines_with(matching_width width, const char* e, const char* e_end, const char* g,
                                const char* g_end, std::size_t lines) {
#if defined(__x86_64__) || defined(__i386__)
    if (width != matching_width::blocks) {
        const auto room = static_cast<std::size_t>(std::min(e_end - e, g_end - g)) / output_line_size;
        const std::size_t bytes = std::min(lines, room) * output_line_size;
        return width == matching_width::avx512 ? matching_lines_avx512(e, g, bytes) : matching_lines_avx2(e, g, bytes);
    }
#else
    (void)width;  // blocks are the only width here
#endif
    return matching_blocks(e, e_end, g, g_end, lines / 8);
}

std::size_t matching_lines(const char* e, const char* e_end, const char* g, const char* g_end, std::size_t lines) {
    static const matching_width best = matching_width_supported(matching_width::avx512) ? matching_width::avx512
                                       : matching_width_supported(matching_width::avx2) ? matching_width::avx2
                                                                                         : matching_width::blocks;
    return matching_lines_with(best, e, e_end, g, g_end, lines);
}

identical_span identical_lines(const char* e, const char* e_end, const char* g, const char* g_end,
                               std::uint64_t most) {
#if defined(__x86_64__) || defined(__i386__)
    if (have_avx2()) return identical_lines_avx2(e, e_end, g, g_end, most);
#else
    (void)e, (void)e_end, (void)g, (void)g_end, (void)most;
#endif
    return {};
}

namespace {

// The entry as format_entry writes it; 9 bytes of room after its flag.
inline char* put_entry(char* p, std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (flag < 16) *p++ = output_digits[flag];
    else p = put_hex(p, flag, 1);
    *p = '_';
    store_word(p + 1, hex_triple_word(r, g, b));  // "rr_gg_bb"
    return p + 9;
}

}  // namespace

std::size_t format_entry(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                         char* out) {
    return static_cast<std::size_t>(put_entry(out, flag, r, g, b) - out);
}

std::size_t format_mismatch(const mismatch_record& m, char* out) {
    // The pieces of known length are whole words or literals, stored
    // without a loop; out has room for a word beyond any of them.
    char* p = put_line_number(out, m.results_line);
    const auto number_length = static_cast<std::size_t>(p - out);
    p = put_text(p, ": stimulus line ");
    if (m.stimulus_line == m.results_line && number_length <= 8) {
        // The same number again, most often where no comment line is in
        // either file.
        std::memcpy(p, out, 8);
        p += number_length;
    } else {
        p = put_line_number(p, m.stimulus_line);
    }
    p = put_text(p, " (");
    p = put_entry(p, m.flag, m.r, m.g, m.b);
    p = put_text(p, "): expected ");
    p = put_value(p, m.expected);
    p = put_text(p, ", got ");
    p = put_value(p, m.got);
    // Each differing component as ", Y +1"; the first separator becomes " (".
    char* const differences = p;
    const bool both_known = m.got.known && m.expected.known;
    for (int c = 0; c < 3; ++c) {
        const bool known = both_known || (component_known(m.got, c) && component_known(m.expected, c));
        const int difference = int{component(m.got, c)} - int{component(m.expected, c)};
        if (known && difference == 0) continue;
        std::memcpy(p, ", Y ", 4);
        p[2] = "YUV"[c];
        if (!known) {
            std::memcpy(p + 4, "unknown", 8);
            p += 11;
            continue;
        }
        const difference_text& t = difference_texts[static_cast<std::size_t>(difference + 255)];
        std::memcpy(p + 4, t.text, 4);
        p += 4 + t.length;
    }
    if (p != differences) {
        differences[0] = ' ';
        differences[1] = '(';
        *p++ = ')';
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::size_t format_summary_line(const check_result& r, char* out) {
    char* p = put_counted(out, r.compared, "entry compared, ", "entries compared, ");
    p = put_counted(p, r.mismatches, "mismatch", "mismatches");
    if (r.mismatches != 0 && r.mismatches_passed_through != 0) {
        p = put(p, " (");
        p = put(p, r.mismatches_converted);
        p = put(p, " converted, ");
        p = put(p, r.mismatches_passed_through);
        p = put(p, " passed through)");
    }
    if (r.listed < r.mismatches) {
        p = put(p, ", ");
        p = put(p, r.listed);
        p = put(p, " listed");
    }
    if (r.within_tolerance != 0 || r.tolerance[0] || r.tolerance[1] || r.tolerance[2]) {
        p = put(p, ", ");
        p = put(p, r.within_tolerance);
        p = put(p, " within tolerance (");
        for (int c = 0; c < 3; ++c) {
            if (c) *p++ = ',';
            *p++ = "YUV"[c];
            *p++ = '=';
            p = put(p, std::uint64_t{r.tolerance[c]});
        }
        *p++ = ')';
    }
    if (r.leftover == check_result::stimulus_left) {
        p = put(p, "; ");
        p = put_counted(p, r.leftover_count, "stimulus entry", "stimulus entries");
        p = put(p, " left over, from stimulus line ");
        p = put(p, r.leftover_line);
    } else if (r.leftover == check_result::results_left) {
        p = put(p, "; ");
        p = put_counted(p, r.leftover_count, "result", "results");
        p = put(p, " left over, from results line ");
        p = put(p, r.leftover_line);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::size_t format_summary(const check_result& r, char* out) {
    char* p = out;
    static constexpr const char* bucket_names[component_stats::buckets] = {
        "<=-4", "-3", "-2", "-1", "+1", "+2", "+3", ">=+4"};
    for (int c = 0; c < 3; ++c) {
        const component_stats& s = r.stats[c];
        if (s.differ == 0) continue;
        *p++ = "YUV"[c];
        p = put(p, ": ");
        p = put(p, s.differ);
        p = put(p, " of ");
        p = put(p, r.compared);
        p = put(p, s.differ == 1 ? " differs (" : " differ (");
        if (s.converted) p = put_counted(p, s.converted, "converted", "converted");
        if (s.converted && s.passed_through) p = put(p, ", ");
        if (s.passed_through) p = put_counted(p, s.passed_through, "passed through", "passed through");
        p = put(p, "):");
        const char* separator = " ";
        for (int b = 0; b < component_stats::buckets; ++b) {
            if (s.histogram[b] == 0) continue;
            p = put(p, separator);
            separator = ", ";
            p = put(p, bucket_names[b]);
            p = put(p, ": ");
            p = put(p, s.histogram[b]);
        }
        if (s.unknown) {
            p = put(p, separator);
            p = put(p, "unknown: ");
            p = put(p, s.unknown);
        }
        if (s.differ > s.unknown) {
            p = put(p, "; largest ");
            p = put_signed(p, s.largest);
            p = put(p, ", mean ");
            p = put_mean(p, s.mean());
        }
        *p++ = '\n';
    }
    if (r.mismatches != 0 || r.within_tolerance != 0)
        p += r.causes.format(p, 3 * cause_finder::max_line);
    if (r.shift.found) {
        p = put(p, "results look shifted by ");
        p = put_signed(p, r.shift.by);
        p = put(p, r.shift.by == 1 || r.shift.by == -1 ? " entry (stimulus line " : " entries (stimulus line ");
        p = put(p, r.shift.stimulus_line);
        p = put(p, ", results line ");
        p = put(p, r.shift.results_line);
        p = put(p, "): with that shift, ");
        p = put(p, r.shift.matched);
        p = put(p, " of ");
        p = put(p, r.shift.compared);
        p = put(p, r.shift.matched == 1 ? " matches\n" : " match\n");
    }
    for (unsigned k = 0; k < readmemh_kind_count; ++k) {
        if (!(r.first_mismatch_at_readmemh >> k & 1)) continue;
        p = put(p, "the mismatches start at stimulus line ");
        p = put(p, r.readmemh[k].first_line);
        p = put(p, ", the first line with ");
        p = put(p, readmemh_lines::description(static_cast<readmemh_kind>(k)));
        *p++ = '\n';
    }
    p += format_summary_line(r, p);
    return static_cast<std::size_t>(p - out);
}

namespace {

// The work on each pair of entries taken one by one, with its state in one
// place: the shift window, the causes, the statistics and the listing.
class pair_taker {
public:
    pair_taker(const check_options& options, stimulus_reader& expected, report_writer& report)
        : bulk(options.bulk), next_sample(options.cause_all), options_(options), expected_(expected),
          report_(report), every_(options.cause_every ? options.cause_every : 1) {
        for (int c = 0; c < 3; ++c) r.tolerance[c] = options.tolerance[c];
    }

    // One pair of entries. False when the output failed.
    bool take(const expected_entry& e, const result_entry& g);
    // An entry tried for causes that the bulk comparison passed, matching, at
    // stimulus line `line`: what take does with it, its index given. The
    // bulk's run clears the shift window, as it would after take.
    void tried_in_bulk(std::uint64_t index, std::uint64_t line) {
        ++r.tried_in_bulk;
        next_sample = index + every_;
        add_matching(expected_.record_of(line));
    }
    // Lists the mismatches held; false when the output failed.
    bool release_held() {
        for (const mismatch_record& m : held)
            if (!list(m)) return false;
        held.clear();
        return true;
    }

    check_result r;
    shift_window window;
    bool bulk;                         // cleared once a shift is found
    std::uint64_t next_sample;         // the next matching entry tried for causes
    // Mismatches held back while a dense run may turn out to be shifted
    // results, whose differences mean nothing.
    std::vector<mismatch_record> held;

private:
    // A matching entry tried for causes, by its stimulus record.
    void add_matching(const entry_record& record) {
        r.causes.add_matching(record.slots[flag_slot], static_cast<std::uint8_t>(record.slots[r_slot]),
                              static_cast<std::uint8_t>(record.slots[g_slot]),
                              static_cast<std::uint8_t>(record.slots[b_slot]));
    }
    bool list(const mismatch_record& m) {
        if (!options_.text || r.listed >= options_.max_listed) return true;
        ++r.listed;
        char* const line = report_.room(max_mismatch_line);
        report_.commit(format_mismatch(m, line));
        return !report_.failed();
    }

    const check_options options_;
    stimulus_reader& expected_;
    report_writer& report_;
    const std::uint64_t every_;
    bool holding_done_ = false;             // a shift was found: list nothing more
    std::uint64_t rest_from_holding_ = 0;  // entries until a dense run is held again
};

bool pair_taker::take(const expected_entry& e, const result_entry& g) {
    const std::uint64_t index = r.compared++;
    const bool exact = same_value(e.value, g.value);
    const bool sampled = index < options_.cause_all || index >= next_sample;
    if (index >= next_sample) next_sample = index + every_;
    if (options_.find_shift) {
        window.push(e.line, g.line, e.value, g.value, !exact);
        if (r.shift.found) window.count_newest(r.shift);
    }
    if (exact && !sampled) return true;

    const entry_record record = expected_.record_of(e.line);
    if (exact) {
        add_matching(record);
        return true;
    }
    const std::uint32_t flag = record.slots[flag_slot];
    const auto red = static_cast<std::uint8_t>(record.slots[r_slot]);
    const auto green = static_cast<std::uint8_t>(record.slots[g_slot]);
    const auto blue = static_cast<std::uint8_t>(record.slots[b_slot]);
    // The expected value is the model's (the stimulus went through the
    // model): its differences are the ones the causes are searched for.
    const std::uint32_t differ_bits = e.value.bits ^ g.value.bits;
    unsigned wrong = unsigned{(differ_bits & 0xff0000) != 0} | unsigned{(differ_bits & 0xff00) != 0} << 1 |
                     unsigned{(differ_bits & 0xff) != 0} << 2;  // components that differ
    std::uint8_t known = 7;  // bit c: component c has no unknown digit
    if (!g.value.known) {
        for (int c = 0; c < 3; ++c)
            if (!component_known(g.value, c)) known &= static_cast<std::uint8_t>(~(1u << c));
        wrong |= ~unsigned{known} & 7;
    }
    bool tolerated = true;
    const bool converted = (flag & 0xff) != 0;
    for (unsigned left = wrong; left; left &= left - 1) {
        const int c = std::countr_zero(left);
        component_stats& s = r.stats[c];
        ++s.differ;
        ++(converted ? s.converted : s.passed_through);
        if (!(known >> c & 1)) {
            ++s.unknown;
            ++s.beyond;
            tolerated = false;
            continue;
        }
        const int difference = int{component(g.value, c)} - int{component(e.value, c)};
        ++s.histogram[component_stats::bucket_of(difference)];
        s.sum += difference;
        const int size = difference < 0 ? -difference : difference;
        if (size > (s.largest < 0 ? -s.largest : s.largest)) s.largest = difference;
        if (size > options_.tolerance[c]) {
            tolerated = false;
            ++s.beyond;
        }
    }
    r.causes.add_compared(flag, red, green, blue, g.value.bits & 0xffffff, known, wrong);
    if (tolerated) {
        ++r.within_tolerance;
        return true;
    }
    mismatch_record m;
    m.results_line = g.line;
    m.stimulus_line = e.line;
    m.flag = flag;
    m.r = red;
    m.g = green;
    m.b = blue;
    m.expected = e.value;
    m.got = g.value;
    if (r.mismatches == 0) {
        for (unsigned k = 0; k < readmemh_kind_count; ++k) {
            const readmemh_count& c = expected_.readmemh().of(static_cast<readmemh_kind>(k));
            if (c.count != 0 && c.first_line == e.line) r.first_mismatch_at_readmemh |= 1u << k;
        }
    }
    ++r.mismatches;
    ++(converted ? r.mismatches_converted : r.mismatches_passed_through);
    if (r.first.size() < options_.kept) r.first.push_back(m);
    if (options_.on_mismatch) options_.on_mismatch(m, options_.context);

    // A dense run of mismatches may be shifted results: its lines are
    // held until the window says.
    if (holding_done_) return true;
    if (options_.find_shift && rest_from_holding_ <= index && window.dense(8)) {
        held.push_back(m);
        if (held.size() >= shift_window::decide_at) {
            if (window.search(r.shift)) {
                holding_done_ = true;
                bulk = false;  // every pair from here on is counted with the shift
                held.clear();
            } else {
                rest_from_holding_ = index + 4 * shift_window::size;
                if (!release_held()) return false;
            }
        }
        return true;
    }
    if (!release_held() || !list(m)) return false;
    return true;
}

}  // namespace

check_result check_lists(byte_source& stimulus, byte_source& results, byte_sink& out,
                         const check_options& options) {
    // Some 400 KiB of buffers: on the heap, not the stack.
    const auto buffers = std::make_unique<all_buffers>(stimulus, results, out, options.bulk);
    stimulus_reader& expected = buffers->expected;
    results_stream& got = buffers->got;
    report_writer& report = buffers->report;
    const auto taker = std::make_unique<pair_taker>(options, expected, report);
    check_result& r = taker->r;
    shift_window* const window = &taker->window;
    bool& bulk = taker->bulk;
    const std::uint64_t& next_sample = taker->next_sample;
    const auto trouble = [&](check_result::trouble_kind kind, int error) {
        r.what = check_result::trouble;
        r.cause = kind;
        r.error = error;
        if (kind == check_result::results_malformed) r.malformed = got.malformed();
        if (kind != check_result::output_failed && !report.flush()) {
            r.cause = check_result::output_failed;
            r.error = report.error();
        }
        return r;
    };

    expected_entry e{};
    result_entry g{};
    stimulus_reader::step es;
    results_stream::step gs;
    // Where the bulk comparison takes nothing, the lines are of other shapes:
    // it rests for a while rather than look at each of them twice.
    constexpr unsigned bulk_rest = 64;
    unsigned resting = 0;
    const auto take = [&](const expected_entry& e, const result_entry& g) { return taker->take(e, g); };

    for (;;) {
        if (bulk && r.compared >= options.cause_all) {
            if (resting > 0) {
                --resting;
            } else {
                // The entries tried for causes that the bulk passes are
                // tried after it; at one that it cannot pass it stops, for
                // the exact way. It rests only when it could take lines and
                // took none.
                const std::uint64_t to_sample = next_sample > r.compared ? next_sample - r.compared : 0;
                bulk_mismatch differing;
                bulk_samples samples;
                samples.next = to_sample;
                samples.every = options.cause_every ? options.cause_every : 1;
                const std::uint64_t from = r.compared;
                const std::uint64_t matched =
                    match_in_bulk(expected, got, std::numeric_limits<std::uint64_t>::max(), differing, samples);
                r.compared += matched;
                if (matched != 0) window->clear();
                else if (to_sample != 0 && !differing.found) resting = bulk_rest;
                for (unsigned i = 0; i < samples.count; ++i) taker->tried_in_bulk(from + samples.index[i], samples.line[i]);
                if (differing.found) {
                    if (!take(differing.e, differing.g)) return trouble(check_result::output_failed, report.error());
                    continue;
                }
            }
        }
        es = expected.next(e);
        if (es == stimulus_reader::step::failed)
            return trouble(check_result::stimulus_unreadable, expected.error());
        gs = got.next(g);
        if (gs == results_stream::step::failed)
            return trouble(check_result::results_unreadable, got.error());
        if (gs == results_stream::step::malformed)
            return trouble(check_result::results_malformed, 0);
        if (es != stimulus_reader::step::entry || gs != results_stream::step::entry) break;
        if (!take(e, g)) return trouble(check_result::output_failed, report.error());
    }
    if (!taker->held.empty()) {
        if (window->search(r.shift)) taker->held.clear();
        if (!taker->release_held()) return trouble(check_result::output_failed, report.error());
    }

    // One file has ended; count what is left of the other, which also reads
    // the rest of the results for malformed lines.
    if (es == stimulus_reader::step::entry) {
        r.leftover = check_result::stimulus_left;
        r.leftover_line = e.line;
        do {
            ++r.leftover_count;
            if (r.shift.found && r.shift.by < 0 && r.leftover_count <= static_cast<std::uint64_t>(-r.shift.by)) {
                window->push(e.line, 0, e.value, result_value{}, true);
                window->count_newest(r.shift);
            }
            es = expected.next(e);
        } while (es == stimulus_reader::step::entry);
        if (es == stimulus_reader::step::failed)
            return trouble(check_result::stimulus_unreadable, expected.error());
    } else if (gs == results_stream::step::entry) {
        r.leftover = check_result::results_left;
        r.leftover_line = g.line;
        do {
            ++r.leftover_count;
            if (r.shift.found && r.shift.by > 0 && r.leftover_count <= static_cast<std::uint64_t>(r.shift.by)) {
                window->push(0, g.line, result_value{}, g.value, true);
                window->count_newest(r.shift);
            }
            gs = got.next(g);
        } while (gs == results_stream::step::entry);
        if (gs == results_stream::step::failed)
            return trouble(check_result::results_unreadable, got.error());
        if (gs == results_stream::step::malformed)
            return trouble(check_result::results_malformed, 0);
    }
    for (unsigned k = 0; k < readmemh_kind_count; ++k)
        r.readmemh[k] = expected.readmemh().of(static_cast<readmemh_kind>(k));

    r.what = r.mismatches == 0 && r.leftover == check_result::no_leftover
                 ? check_result::same
                 : check_result::different;
    if (options.text) {
        char* const text = report.room(max_summary);
        report.commit(format_summary(r, text));
    }
    if (!report.flush()) return trouble(check_result::output_failed, report.error());
    return r;
}

}  // namespace yuvconv::check
