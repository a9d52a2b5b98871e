/*
 * Turns the outcome of a comparison, or the message of a run that ended in trouble, into the
 * complete text of a JUnit XML or a JSON report. The four public functions build one string from
 * top to bottom and return it; writing it to a file is left to the caller. File names and messages
 * pass through xml_text or json_string, and thin wrappers turn what the checker's formatters write
 * into a stack buffer into strings. The verdicts rest on fields of the check_result: leftover and
 * beyond in the XML, what in the JSON.
 */
#include "check/reports.h"

#include <cstdio>

namespace yuvconv::check {

namespace {

constexpr const char* component_names[3] = {"Y", "U", "V"};

// Takes the string one sequence at a time: n is the number of continuation bytes that the lead
// byte calls for, with 4 standing for a byte that cannot lead. For e2 82 ac, n is 2, both
// following bytes must have the form 10xxxxxx, and i moves on by 3. An empty string passes.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 4;
        // The bytes c0 and c1 could only lead an overlong form of an ASCII character. The bound
        // keeps s[i + k] inside the string: a lead byte with n 1 at i 2 of 3 bytes gives 3 >= 3
        // and fails. For ASCII the added 1 means that the bound is never reached.
        if (n == 4 || (n == 1 && c < 0xc2) || i + n >= s.size() + (n ? 0 : 1)) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// Text for XML, whose names may hold any byte: bytes of a name that is not
// UTF-8 become U+FFFD, control characters other than tab and newline too.
std::string xml_text(const std::string& s) {
    // Judged once for the whole string: a single bad sequence turns each byte from 0x80 up into a
    // U+FFFD of its own, those of well-formed characters included.
    const bool utf8 = valid_utf8(s);
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        // Inside the switch, continue applies to the for loop, so an escaped character is not
        // added a second time below.
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&apos;"; continue;
        default: break;
        }
        // XML 1.0 does not allow most control characters even as references, so they are replaced,
        // not escaped. A carriage return is replaced as well.
        if ((c < 0x20 && ch != '\t' && ch != '\n') || c == 0x7f || (c >= 0x80 && !utf8)) out += "\xef\xbf\xbd";
        else out += ch;
    }
    return out;
}

std::string json_string(const std::string& s) {
    const bool utf8 = valid_utf8(s);
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7f) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else if (c >= 0x80 && !utf8) {
            out += "\\ufffd";
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string number(std::uint64_t n) { return std::to_string(n); }

std::string mean_text(double m) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", m);
    return text;
}

// Keeps the line's last character: junit_report strings these lines together without a separator,
// while json_report cuts that character off.
std::string mismatch_text(const mismatch_record& m) {
    char line[max_mismatch_line];
    const std::size_t n = format_mismatch(m, line);
    return std::string(line, n);
}

// format_value fills exactly 8 bytes, six digits and two underscores, and adds no terminator, so
// the length has to be given. Nothing it writes needs escaping, which is why json_report puts the
// text between quotation marks without json_string.
std::string value_text(const result_value& v) {
    char text[8];
    format_value(v, text);
    return std::string(text, 8);
}

// Drops the final newline, so that the line can stand in an XML attribute or a JSON string. The
// test of n keeps an empty line from reading before the buffer.
std::string summary_line(const check_result& r) {
    char line[max_summary_line];
    std::size_t n = format_summary_line(r, line);
    if (n > 0 && line[n - 1] == '\n') --n;
    return std::string(line, n);
}

std::string cause_line(const check_result& r, int c) {
    char line[cause_finder::max_line];
    std::size_t n = r.causes.format_component(c, line, sizeof line);
    // A returned length above the buffer's size is cut to it; the string would otherwise be built
    // from bytes past the end of line.
    if (n > sizeof line) n = sizeof line;
    if (n > 0 && line[n - 1] == '\n') --n;
    return std::string(line, n);
}

// The statistics line of a component, as the summary writes it.
std::string stats_line(const check_result& r, int c) {
    // The full summary is formatted for a result that holds nothing but this component's
    // statistics and the number compared, and its first line is taken. This depends on
    // format_summary writing those statistics first when the other fields have their defaults. A
    // component without differences gives an empty string.
    check_result only;
    only.compared = r.compared;
    only.stats[c] = r.stats[c];
    char text[max_summary];
    const std::size_t n = format_summary(only, text);
    const std::string all(text, n);
    const std::size_t nl = all.find('\n');
    return r.stats[c].differ ? all.substr(0, nl) : std::string();
}

}  // namespace

std::string junit_report(const check_result& r, const std::string& stimulus,
                         const std::string& results) {
    const std::string suite = "yuvconv-check " + stimulus + " " + results;
    const bool count_fails = r.leftover != check_result::no_leftover;
    // The bool counts as 1. The total has to agree with the failure elements written below, which
    // test the same two conditions: left-over entries together with failing Y and V give 3 of the
    // 4 tests.
    int failures = count_fails;
    // The test is on beyond, not on differ, so a component that differs without failing leaves its
    // test case passed.
    for (const component_stats& s : r.stats) failures += s.beyond != 0;
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuite name=\"" + xml_text(suite) + "\" tests=\"4\" failures=\"" +
         std::to_string(failures) + "\" errors=\"0\" skipped=\"0\">\n";
    x += "  <properties>\n";
    x += "    <property name=\"stimulus\" value=\"" + xml_text(stimulus) + "\"/>\n";
    x += "    <property name=\"results\" value=\"" + xml_text(results) + "\"/>\n";
    x += "  </properties>\n";
    const std::string classname = xml_text("yuvconv-check." + results);
    x += "  <testcase classname=\"" + classname + "\" name=\"entry count\">\n";
    if (count_fails) {
        const std::string line = summary_line(r);
        x += "    <failure type=\"entry count\" message=\"" + xml_text(line) + "\">" + xml_text(line) +
             "</failure>\n";
    }
    x += "  </testcase>\n";
    for (int c = 0; c < 3; ++c) {
        const component_stats& s = r.stats[c];
        x += "  <testcase classname=\"" + classname + "\" name=\"" + component_names[c] + "\">\n";
        if (s.beyond != 0) {
            const std::string message = std::string(component_names[c]) + ": " + number(s.beyond) + " of " +
                                        number(r.compared) + (s.beyond == 1 ? " entry differs" : " entries differ");
            std::string body = stats_line(r, c) + "\n" + cause_line(r, c) + "\n";
            // Lists just the records that concern this component: one where only U differs does
            // not appear under Y. The test for known digits is needed because an unknown digit is
            // 0 in the bits, so that xx against an expected 00 would look equal.
            for (const mismatch_record& m : r.first)
                if (!component_known(m.got, c) || component(m.got, c) != component(m.expected, c))
                    body += mismatch_text(m);
            x += "    <failure type=\"mismatch\" message=\"" + xml_text(message) + "\">" + xml_text(body) +
                 "</failure>\n";
        }
        x += "  </testcase>\n";
    }
    char text[max_summary];
    const std::size_t n = format_summary(r, text);
    x += "  <system-out>" + xml_text(std::string(text, n)) + "</system-out>\n";
    x += "</testsuite>\n";
    return x;
}

std::string json_report(const check_result& r, const std::string& stimulus,
                        const std::string& results) {
    std::string j = "{\n";
    j += "  \"stimulus\": " + json_string(stimulus) + ",\n";
    j += "  \"results\": " + json_string(results) + ",\n";
    // The two keys follow from the same test and cannot disagree. A third outcome, "trouble",
    // comes from json_trouble_report.
    j += "  \"passed\": " + std::string(r.what == check_result::same ? "true" : "false") + ",\n";
    j += "  \"outcome\": " + std::string(r.what == check_result::same ? "\"passed\"" : "\"failed\"") + ",\n";
    j += "  \"summary\": " + json_string(summary_line(r)) + ",\n";
    j += "  \"compared\": " + number(r.compared) + ",\n";
    j += "  \"mismatches\": " + number(r.mismatches) + ",\n";
    j += "  \"mismatches_converted\": " + number(r.mismatches_converted) + ",\n";
    j += "  \"mismatches_passed_through\": " + number(r.mismatches_passed_through) + ",\n";
    j += "  \"within_tolerance\": " + number(r.within_tolerance) + ",\n";
    j += "  \"tolerance\": {\"Y\": " + number(r.tolerance[0]) + ", \"U\": " + number(r.tolerance[1]) +
         ", \"V\": " + number(r.tolerance[2]) + "},\n";
    j += "  \"listed\": " + number(r.listed) + ",\n";
    if (r.leftover == check_result::no_leftover) {
        j += "  \"left_over\": null,\n";
    } else {
        j += "  \"left_over\": {\"file\": \"" +
             std::string(r.leftover == check_result::stimulus_left ? "stimulus" : "results") +
             "\", \"count\": " + number(r.leftover_count) + ", \"from_line\": " + number(r.leftover_line) +
             "},\n";
    }
    j += "  \"causes_tried_on\": " + number(r.causes.entries()) + ",\n";
    j += "  \"components\": {\n";
    // In the order of the histogram's indexes, from 0 for "<=-4" to 7 for ">=+4"; there is no name
    // for a difference of zero. If component_stats::buckets grows, names must be added here, or
    // the new places hold null pointers that cannot be appended to a string.
    static constexpr const char* buckets[component_stats::buckets] = {"<=-4", "-3", "-2", "-1",
                                                                     "+1",   "+2", "+3", ">=+4"};
    for (int c = 0; c < 3; ++c) {
        const component_stats& s = r.stats[c];
        j += "    \"" + std::string(component_names[c]) + "\": {\"differ\": " + number(s.differ) +
             ", \"failing\": " + number(s.beyond) + ", \"converted\": " + number(s.converted) +
             ", \"passed_through\": " + number(s.passed_through) + ", \"unknown\": " + number(s.unknown) +
             ", \"histogram\": {";
        for (int b = 0; b < component_stats::buckets; ++b)
            j += std::string(b ? ", " : "") + "\"" + buckets[b] + "\": " + number(s.histogram[b]);
        // largest goes through std::to_string because number takes an unsigned value and would
        // turn a negative one into a huge one.
        j += "}, \"largest\": " + std::to_string(s.largest) + ", \"mean\": " + mean_text(s.mean()) +
             ", \"explained_by\": [";
        const std::uint64_t named = r.causes.explained_by(c);
        bool first = true;
        for (std::size_t i = 0; i < cause_finder::variant_count; ++i) {
            // Bit i stands for variant i: a mask of 5 names variants 0 and 2. The mask has 64
            // bits, so variant_count must not exceed 64.
            if (!(named >> i & 1)) continue;
            j += std::string(first ? "" : ", ") + json_string(cause_finder::variant_name(i));
            first = false;
        }
        j += "], \"cause\": " + json_string(cause_line(r, c)) + "}" + (c < 2 ? ",\n" : "\n");
    }
    j += "  },\n";
    if (r.shift.found) {
        j += "  \"shift\": {\"by\": " + std::to_string(r.shift.by) + ", \"stimulus_line\": " +
             number(r.shift.stimulus_line) + ", \"results_line\": " + number(r.shift.results_line) +
             ", \"matched\": " + number(r.shift.matched) + ", \"compared\": " + number(r.shift.compared) + "},\n";
    } else {
        j += "  \"shift\": null,\n";
    }
    // Indexed by readmemh_kind, as are the counts and descriptions, so the order has to follow
    // that enumeration.
    static constexpr const char* kind_names[readmemh_kind_count] = {
        "words", "prefix", "sign", "kept", "width", "extra", "comment"};
    j += "  \"readmemh\": [";
    bool first = true;
    for (unsigned k = 0; k < readmemh_kind_count; ++k) {
        if (r.readmemh[k].count == 0) continue;
        j += std::string(first ? "\n" : ",\n") + "    {\"kind\": \"" + kind_names[k] + "\", \"description\": " +
             json_string(readmemh_lines::description(static_cast<readmemh_kind>(k))) +
             ", \"lines\": " + number(r.readmemh[k].count) + ", \"first_line\": " +
             number(r.readmemh[k].first_line) + ", \"first_mismatch_here\": " +
             ((r.first_mismatch_at_readmemh >> k & 1) ? "true" : "false") + "}";
        first = false;
    }
    // first is still true if no kind had any lines; the list then closes at once as [].
    j += first ? "],\n" : "\n  ],\n";
    j += "  \"first_mismatches\": [";
    for (std::size_t i = 0; i < r.first.size(); ++i) {
        const mismatch_record& m = r.first[i];
        char input[24];
        const std::size_t n = format_entry(m.flag, m.r, m.g, m.b, input);
        j += std::string(i ? ",\n" : "\n") + "    {\"results_line\": " + number(m.results_line) +
             ", \"stimulus_line\": " + number(m.stimulus_line) + ", \"input\": \"" + std::string(input, n) +
             "\", \"expected\": \"" + value_text(m.expected) + "\", \"got\": \"" + value_text(m.got) +
             "\", \"differences\": {";
        bool any = false;
        for (int c = 0; c < 3; ++c) {
            const bool known = component_known(m.got, c);
            // Got minus expected, computed as int because the components are unsigned bytes: 7e
            // against an expected 80 gives -2. Equal components are left out, and one with an
            // unknown digit is written as null, since its bits give no real difference.
            const int d = int{component(m.got, c)} - int{component(m.expected, c)};
            if (known && d == 0) continue;
            j += std::string(any ? ", " : "") + "\"" + component_names[c] + "\": " +
                 (known ? std::to_string(d) : std::string("null"));
            any = true;
        }
        j += "}, \"line\": " + json_string(mismatch_text(m).substr(0, mismatch_text(m).size() - 1)) + "}";
    }
    j += r.first.empty() ? "]\n" : "\n  ]\n";
    j += "}\n";
    return j;
}

// Reports one error and no failures, which JUnit keeps apart: the run reached no verdict. A single
// test case replaces the usual four, so that none of them seems to have passed.
std::string junit_trouble_report(const std::string& message, const std::string& stimulus,
                                 const std::string& results) {
    const std::string text = xml_text(message);
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuite name=\"" + xml_text("yuvconv-check " + stimulus + " " + results) +
         "\" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\">\n";
    x += "  <properties>\n";
    x += "    <property name=\"stimulus\" value=\"" + xml_text(stimulus) + "\"/>\n";
    x += "    <property name=\"results\" value=\"" + xml_text(results) + "\"/>\n";
    x += "  </properties>\n";
    x += "  <testcase classname=\"" + xml_text("yuvconv-check." + results) + "\" name=\"comparison\">\n";
    x += "    <error type=\"trouble\" message=\"" + text + "\">" + text + "</error>\n";
    x += "  </testcase>\n";
    x += "</testsuite>\n";
    return x;
}

// Writes only these five keys. A script has to look at outcome before it reads compared,
// components or the other keys of json_report, which are absent here. One that tests passed alone
// still sees false.
std::string json_trouble_report(const std::string& message, const std::string& stimulus,
                                const std::string& results) {
    return "{\n  \"stimulus\": " + json_string(stimulus) + ",\n  \"results\": " + json_string(results) +
           ",\n  \"passed\": false,\n  \"outcome\": \"trouble\",\n  \"error\": " + json_string(message) +
           "\n}\n";
}

}  // namespace yuvconv::check
