// An adapter built for other glibc versions refuses to run: iconv_open
// fails with EINVAL, as for a charset glibc does not know, the adapter says
// why on standard error, and nothing crashes.
#include <errno.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>

// Built once for each refusing adapter, as glibc reads GCONV_PATH once per
// process: ICV_REFUSING_ADAPTER names the test suite after the adapter and
// ICV_TESTED_GLIBC_VERSIONS is the adapter's list.

namespace {

const bool kGconvPathSet = setenv("GCONV_PATH", ICV_GCONV_DIR, 1) == 0;

// What is written to standard error, by anyone, while f runs.
std::string standard_error_of(const std::function<void()> &f) {
    fflush(stderr);
    FILE *file = tmpfile();
    if (file == nullptr) return "(no temporary file)";
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    f();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    rewind(file);
    for (int ch; (ch = fgetc(file)) != EOF;) text += static_cast<char>(ch);
    fclose(file);
    return text;
}

TEST(ICV_REFUSING_ADAPTER, EveryNameFailsToOpenWithEinval) {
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

// To the caller the refusal looks like an unknown charset; the adapter
// says why when glibc first starts one of its steps (one the test above
// does not start, so that the order of the two does not matter).
TEST(ICV_REFUSING_ADAPTER, TheRefusalNamesTheVersions) {
    ASSERT_TRUE(kGconvPathSet);
    iconv_t cd = nullptr;
    const std::string said =
        standard_error_of([&cd] { cd = iconv_open("UTF-8", "MS-CP949-ESCAPED"); });
    EXPECT_EQ(cd, reinterpret_cast<iconv_t>(-1));
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    const std::string want = std::string("built and tested for glibc ") +
                             ICV_TESTED_GLIBC_VERSIONS + ", running on glibc " +
                             gnu_get_libc_version() + "; refusing";
    EXPECT_NE(said.find(want), std::string::npos) << said;
}

}  // namespace
