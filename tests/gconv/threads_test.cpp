// Descriptors opened, used and closed again and again, by one thread and by
// eight at once: every result equal to the first, and the heap no larger
// after thousands of cycles (glibc gives a converter no per-descriptor
// destructor, so anything kept per descriptor would pile up).
#include <gtest/gtest.h>
#include <iconv.h>
#include <malloc.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "icv_test_support.h"

namespace {

using icvtest::Bytes;

const bool kGconvPathSet = setenv("GCONV_PATH", ICV_GCONV_DIR, 1) == 0;

struct Job {
    const char *from;
    const char *to;
    Bytes input;
};

const std::vector<Job> &jobs() {
    static const std::vector<Job> kJobs = {
        {"MS-CP949", "UCS-2LE", "\xb0\xa1\xc7\xd1 abc \xc9\xa1"},
        {"MS-CP949-ESCAPED", "UTF-8", "a\xb0\x20 \x80\x41 IL-"},
        {"MS-CP949-ESCAPED", "UCS-2LE", "IL--B0 IL-- \xb0\xa1"},
        {"UCS-2LE", "WINDOWS-949//IGNORE", icvtest::ucs2("ab") + "\xac\x20\x00\xd8"},
        {"UTF-8", "MS-CP949-ESCAPED", "\xea\xb0\x80 \xe2\x82\xac IL--B0"},
    };
    return kJobs;
}

// One cycle: open, convert in two calls with a reset, close. The output and
// the result of each call, as text.
std::string cycle(const Job &job) {
    iconv_t cd = iconv_open(job.to, job.from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "open failed";
    std::string record;
    char out[256];
    char *o = out;
    size_t outleft = sizeof(out);
    Bytes input = job.input;
    char *in = input.data();
    size_t half = input.size() / 2;
    size_t rest = input.size() - half;
    record += std::to_string(static_cast<long>(iconv(cd, &in, &half, &o, &outleft))) + " ";
    rest += half;
    record += std::to_string(static_cast<long>(iconv(cd, &in, &rest, &o, &outleft))) + " ";
    record += std::to_string(static_cast<long>(iconv(cd, nullptr, nullptr, &o, &outleft))) + " ";
    iconv_close(cd);
    return record + icvtest::hex(Bytes(out, static_cast<size_t>(o - out)));
}

TEST(GconvDescriptors, NoHeapGrowthOverManyCycles) {
    ASSERT_TRUE(kGconvPathSet);
    for (int i = 0; i < 50; ++i)
        for (const Job &job : jobs()) cycle(job);  // glibc loads and caches its steps
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 2000; ++i)
        for (const Job &job : jobs()) cycle(job);
    const size_t after = mallinfo2().uordblks;
    EXPECT_LE(after, before) << "heap grew by " << after - before << " bytes over 10000 cycles";
}

TEST(GconvDescriptors, EightThreadsGetOneThreadsResults) {
    ASSERT_TRUE(kGconvPathSet);
    std::vector<std::string> want;
    for (const Job &job : jobs()) {
        want.push_back(cycle(job));
        ASSERT_NE(want.back(), "open failed") << job.from << " -> " << job.to;
    }
    constexpr int kThreads = 8;
    constexpr int kCycles = 400;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &want, &mismatches] {
            for (int i = 0; i < kCycles; ++i) {
                const size_t j = static_cast<size_t>(t + i) % jobs().size();
                if (cycle(jobs()[j]) != want[j]) ++mismatches[t];
            }
        });
    }
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
