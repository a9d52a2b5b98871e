// The comparison's outcome as files for other programs: a JUnit XML report,
// the format that CI systems display (one test suite; a test case for the
// entry count and one for each of Y, U and V, failed with the statistics,
// the likely cause and the first mismatches), and a JSON document for
// scripts with the summary, the statistics, the causes and the first
// mismatches. A run that ends in trouble has reports of its own that say so.
#ifndef YUVCONV_CHECK_REPORTS_H
#define YUVCONV_CHECK_REPORTS_H

#include <string>

#include "check/checker.h"

namespace yuvconv::check {

// stimulus and results name the two files as the user named them.
std::string junit_report(const check_result& r, const std::string& stimulus,
                         const std::string& results);
std::string json_report(const check_result& r, const std::string& stimulus,
                        const std::string& results);

// The reports of a run that ended in trouble (status 2), with the message:
// written in place of the comparison's, so that an earlier run's report is
// never left to speak for this one.
std::string junit_trouble_report(const std::string& message, const std::string& stimulus,
                                 const std::string& results);
std::string json_trouble_report(const std::string& message, const std::string& stimulus,
                                const std::string& results);

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_REPORTS_H
