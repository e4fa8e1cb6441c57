// An adapter built for another glibc refuses to run: iconv_open fails with
// EINVAL, as for a charset glibc does not know, and nothing crashes.
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

namespace {

const bool kGconvPathSet = setenv("GCONV_PATH", ICV_GCONV_DIR, 1) == 0;

TEST(GconvUntestedGlibc, EveryNameFailsToOpenWithEinval) {
    ASSERT_TRUE(kGconvPathSet);
    const struct {
        const char *to, *from;
    } kPairs[] = {{"UCS-2LE", "MS-CP949"},
                  {"UTF-8", "MS-CP949"},
                  {"MS-CP949", "UTF-8"},
                  {"MS-CP949-ESCAPED", "UCS-2LE"},
                  {"UTF-16LE", "WINDOWS-949"}};
    for (const auto &p : kPairs) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            errno = 0;
            iconv_t cd = iconv_open(p.to, p.from);
            EXPECT_EQ(cd, reinterpret_cast<iconv_t>(-1)) << p.from << " -> " << p.to;
            EXPECT_EQ(errno, EINVAL) << p.from << " -> " << p.to;
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    }
    // glibc's own charsets are untouched.
    iconv_t cd = iconv_open("UTF-8", "CP949");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    iconv_close(cd);
}

}  // namespace
