#include "check/checker.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "check/stimulus_reader.h"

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
    const char* pending() const { return p_; }
    const char* pending_end() const { return end_; }
    // The caller has read count value lines, up to p.
    void take_lines(std::uint64_t count, const char* p) {
        reader_.take_lines(count);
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

char* put(char* p, std::uint64_t n) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) *p++ = digits[--count];
    return p;
}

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

// Skips the comment line at p if its newline is before end: where the next
// line starts, or nullptr.
inline const char* past_line(const char* p, const char* end) {
    const void* const nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return nl ? static_cast<const char*>(nl) + 1 : nullptr;
}

// The run of lines at hand that match in the commonest shapes: the results
// spelt as yuvconv writes them ("51_5b_f0\n", the same bytes as the expected
// line), as $writememh does ("515bf0\n", its digits), or either in upper case
// or with "\r\n"; comment lines of either file, and blank lines of the
// results, between them. Taken from both readers; returns how many entries
// matched. Any other line, and the last few bytes of either buffer, are left
// to the exact way.
std::uint64_t match_in_bulk(stimulus_reader& expected, results_stream& got) {
    static_assert(output_line_size == 9);
    if constexpr (std::endian::native != std::endian::little) return 0;
    if (!expected.at_line_start() || !got.at_line_start()) return 0;
    const char* e = expected.pending();
    const char* const e_end = expected.pending_end();
    const char* g = got.pending();
    const char* const g_end = got.pending_end();
    std::uint64_t count = 0, e_lines = 0, g_lines = 0;
    while (e_end - e >= 9) {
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
            // The six digits of want, and the newline, in little-endian order.
            const std::uint64_t digits = (want & 0xffff) | (want >> 8 & 0xffff0000) |
                                         (want >> 16 & 0xffff00000000) |
                                         std::uint64_t{'\n'} << 48;
            if ((load8(g) & 0xffffffffffffff) == digits) {
                g += 7;
            } else if (*g == '/' || *g == '\n') {
                const char* const next = *g == '/' ? past_line(g, g_end) : g + 1;
                if (!next) break;
                g = next;
                ++g_lines;
                continue;
            } else {
                std::size_t length;
                const long v = common_line_value(g, static_cast<std::size_t>(g_end - g), length);
                if (v < 0 || static_cast<std::uint32_t>(v) != converted_value(e)) break;
                g += length;
            }
        } else {
            break;
        }
        e += 9;
        ++count;
    }
    expected.take_lines(e, e_lines + count);
    got.take_lines(g_lines + count, g);
    return count;
}

struct all_buffers {
    all_buffers(byte_source& stimulus, byte_source& results, byte_sink& out)
        : expected(stimulus), got(results), report(out) {}
    stimulus_reader expected;
    results_stream got;
    report_writer report;
};

}  // namespace

std::size_t format_mismatch(std::uint64_t results_line, std::uint64_t stimulus_line,
                            const result_value& expected, const result_value& got, char* out) {
    char* p = put(out, results_line);
    p = put(p, ": stimulus line ");
    p = put(p, stimulus_line);
    p = put(p, ": expected ");
    format_value(expected, p);
    p += 8;
    p = put(p, ", got ");
    format_value(got, p);
    p += 8;
    const char* separator = " (";
    for (int c = 0; c < 3; ++c) {
        const bool known = component_known(got, c) && component_known(expected, c);
        const int difference = int{component(got, c)} - int{component(expected, c)};
        if (known && difference == 0) continue;
        p = put(p, separator);
        separator = ", ";
        *p++ = "YUV"[c];
        if (!known) {
            p = put(p, " unknown");
            continue;
        }
        *p++ = ' ';
        *p++ = difference > 0 ? '+' : '-';
        p = put(p, static_cast<std::uint64_t>(difference > 0 ? difference : -difference));
    }
    if (*separator == ',') *p++ = ')';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

std::size_t format_summary(const check_result& r, char* out) {
    char* p = put_counted(out, r.compared, "entry compared, ", "entries compared, ");
    p = put_counted(p, r.mismatches, "mismatch", "mismatches");
    if (r.listed < r.mismatches) {
        p = put(p, ", ");
        p = put(p, r.listed);
        p = put(p, " listed");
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

check_result check_lists(byte_source& stimulus, byte_source& results, byte_sink& out,
                         const check_options& options) {
    // Some 400 KiB of buffers: on the heap, not the stack.
    const auto buffers = std::make_unique<all_buffers>(stimulus, results, out);
    stimulus_reader& expected = buffers->expected;
    results_stream& got = buffers->got;
    report_writer& report = buffers->report;

    check_result r;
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
    for (;;) {
        if (options.bulk) {
            if (resting > 0) {
                --resting;
            } else {
                const std::uint64_t matched = match_in_bulk(expected, got);
                r.compared += matched;
                if (matched == 0) resting = bulk_rest;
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

        ++r.compared;
        if (same_value(e.value, g.value)) continue;
        ++r.mismatches;
        if (r.listed < options.max_listed) {
            ++r.listed;
            char* const line = report.room(max_mismatch_line);
            report.commit(format_mismatch(g.line, e.line, e.value, g.value, line));
            if (report.failed()) return trouble(check_result::output_failed, report.error());
        }
    }

    // One file has ended; count what is left of the other, which also reads
    // the rest of the results for malformed lines.
    if (es == stimulus_reader::step::entry) {
        r.leftover = check_result::stimulus_left;
        r.leftover_line = e.line;
        do {
            ++r.leftover_count;
            es = expected.next(e);
        } while (es == stimulus_reader::step::entry);
        if (es == stimulus_reader::step::failed)
            return trouble(check_result::stimulus_unreadable, expected.error());
    } else if (gs == results_stream::step::entry) {
        r.leftover = check_result::results_left;
        r.leftover_line = g.line;
        do {
            ++r.leftover_count;
            gs = got.next(g);
        } while (gs == results_stream::step::entry);
        if (gs == results_stream::step::failed)
            return trouble(check_result::results_unreadable, got.error());
        if (gs == results_stream::step::malformed)
            return trouble(check_result::results_malformed, 0);
    }

    r.what = r.mismatches == 0 && r.leftover == check_result::no_leftover
                 ? check_result::same
                 : check_result::different;
    char* const line = report.room(max_summary_line);
    report.commit(format_summary(r, line));
    if (!report.flush()) return trouble(check_result::output_failed, report.error());
    return r;
}

}  // namespace yuvconv::check
