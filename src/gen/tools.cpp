// The output of list lines, the coverage report of a stimulus and its
// canonical rewriting.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "coverage_bins.h"
#include "gen/gen.h"
#include "byte_stream.h"

namespace yuvconv::gen {

// Buffers output on its way to a descriptor, and reads a stimulus through entry_stream either to
// count coverage bins or to write it again. put fills the buffer and flush empties it; a write
// failure is remembered, after which further bytes are dropped, so writers need not check each
// put. The read_result they return speaks of the input, while output errors stay in the
// output_file. Neither write_cover nor write_canonical flushes at its end: the last bytes wait for
// the caller's flush.
output_file::output_file(int fd)
    : fd_(fd), buffer_(new char[buffer_size]), at_(buffer_.get()), end_(buffer_.get() + buffer_size) {}

bool output_file::flush() {
    if (!failed_ && at_ != buffer_.get()) {
        fd_sink sink(fd_);
        if (!write_all(sink, buffer_.get(), static_cast<std::size_t>(at_ - buffer_.get()))) {
            failed_ = true;
            // Saved at once, before a later call can change errno.
            error_ = errno;
        }
    }
    // Emptied even after a failure, so that put finds room again and its loop ends.
    at_ = buffer_.get();
    return !failed_;
}

void output_file::put(const char* p, std::size_t n) {
    while (n != 0) {
        // A buffer filled exactly stays until the next byte arrives; flushing here means that room
        // is not 0 and each pass moves forward. Data longer than the buffer goes through in
        // several passes.
        if (at_ == end_) flush();
        const std::size_t room = static_cast<std::size_t>(end_ - at_);
        const std::size_t take = n < room ? n : room;
        std::memcpy(at_, p, take);
        at_ += take;
        p += take;
        n -= take;
    }
}

// The text must hold no newline, or what follows it would land outside the comment.
void output_file::comment(const char* text) {
    put("// ", 3);
    put(text);
    put("\n", 1);
}

// Sets counts only once the whole input is read; on failure the caller's value is left alone.
read_result count_bins(byte_source& in, coverage::bin_counts& counts) {
    entry_stream stream(in, entry_stream::comments::skipped);
    coverage::bin_counter counter;
    for (;;) {
        const entry_stream::step step = stream.next();
        if (step == entry_stream::step::entries) {
            counter.add(stream.entries(), stream.entry_count());
        } else if (step == entry_stream::step::end) {
            break;
        } else if (step == entry_stream::step::failed) {
            return {false, stream.error(), false};
        }
    }
    counts = counter.counts();
    return {true, 0};
}

read_result write_cover(byte_source& in, output_file& out) {
    using namespace coverage;
    bin_counts counts;
    // Counting comes before the first put, so an input that fails midway leaves no partial report.
    if (const read_result read = count_bins(in, counts); !read.read_ok) return read;
    const auto& reachable = reachable_bins();
    char line[256];
    std::snprintf(line, sizeof line, "%-24s %12s  %s\n", "bin", "hits", "meaning");
    out.put(line);
    std::size_t reachable_count = 0, hit = 0;
    std::string never;
    for (std::size_t i = 0; i < bin_count; ++i) {
        const coverage_bin& bin = bins()[i];
        char hits[24];
        if (reachable[i])
            std::snprintf(hits, sizeof hits, "%" PRIu64, counts.hits[i]);
        else
            std::snprintf(hits, sizeof hits, "unreachable");
        std::snprintf(line, sizeof line, "%-24s %12s  %s\n", bin.name, hits, bin.description);
        out.put(line);
        // Unreachable bins are listed but enter neither total, so they cannot make --require-all
        // fail.
        if (!reachable[i]) continue;
        ++reachable_count;
        if (counts.hits[i] != 0)
            ++hit;
        else
            never += std::string(" ") + bin.name;
    }
    std::snprintf(line, sizeof line,
                  "entries: %" PRIu64 ", %" PRIu64 " converted, %" PRIu64 " passed through\n",
                  counts.entries, counts.converted, counts.entries - counts.converted);
    out.put(line);
    std::snprintf(line, sizeof line, "reachable bins hit: %zu of %zu\n", hit, reachable_count);
    out.put(line);
    out.put("never hit:");
    out.put(never.empty() ? " none" : never.c_str());
    out.put("\n", 1);
    return {true, 0, hit == reachable_count};
}

read_result write_canonical(byte_source& in, output_file& out) {
    entry_stream stream(in);
    // $readmemh skips "//" comments; a line that begins with one '/' (or
    // "/*", which would hide the rest of the list) gets another. When the
    // first piece of a line is its '/' alone, the next piece decides.
    bool slash_pending = false;
    for (;;) {
        const entry_stream::step step = stream.next();
        // No more of the held line came, so it was a lone '/', and "//" makes it a comment.
        if (slash_pending && step != entry_stream::step::comment) {
            out.put("//", 2);
            slash_pending = false;
        }
        switch (step) {
        case entry_stream::step::entries:
            for (std::size_t i = 0; i < stream.entry_count(); ++i) {
                // The flag keeps its full slot, since its higher bits matter to the list; the
                // components are cut to a byte.
                const entry_record& e = stream.entries()[i];
                out.entry(e.slots[flag_slot], static_cast<std::uint8_t>(e.slots[r_slot]),
                          static_cast<std::uint8_t>(e.slots[g_slot]),
                          static_cast<std::uint8_t>(e.slots[b_slot]));
            }
            break;
        case entry_stream::step::comment: {
            const char* p = stream.comment_data();
            std::size_t n = stream.comment_size();
            if (stream.comment_starts()) {
                if (n == 1 && !stream.comment_ends()) {
                    slash_pending = true;
                    break;
                }
                if (p[1] != '/') out.put("/", 1);
            } else if (slash_pending) {
                // The held '/' is written now: before a piece "/x" one slash is enough, before "x"
                // it takes two.
                out.put(*p == '/' ? "/" : "//", *p == '/' ? 1 : 2);
                slash_pending = false;
            }
            out.put(p, n);
            break;
        }
        case entry_stream::step::end:
            return {true, 0, true};
        case entry_stream::step::failed:
            return {false, stream.error(), false};
        }
        // Stops reading once the output has failed; the read counts as good, and the failure is
        // found in out.
        if (out.failed()) return {true, 0, true};
    }
}

}  // namespace yuvconv::gen
