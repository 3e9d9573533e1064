// Scans over a whole segment with no NUL in it, run as a built executable: each stops
// the machine with the fault that strlen gives (exit status 126), well within a time
// limit, instead of running for ever.
#include <gtest/gtest.h>

#include "tests/support/host_process.h"

namespace morvane::test {
namespace {

TEST(RunawayScan, AFormatASourceAndADigitRunWithNoNulFaultThroughTheLoader) {
  for (const char *scan : {"format", "source", "digits"}) {
    SCOPED_TRACE(scan);
    process_result p = run_process(built_program("runaway"),
                                   {.args = {scan}, .time_limit = std::chrono::seconds(60)});
    EXPECT_FALSE(p.timed_out);
    EXPECT_EQ(p.status, 126) << p.err;
    EXPECT_TRUE(p.err.starts_with("runaway: fault: string with no NUL in its segment")) << p.err;
    EXPECT_EQ(p.out, "");
  }
}

}  // namespace
}  // namespace morvane::test
