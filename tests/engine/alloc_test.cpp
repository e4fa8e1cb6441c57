// Conversion calls allocate nothing: this binary watches the allocator (the
// module file, loaded later, binds to it too) and counts around conversion
// calls.
#include <algorithm>

#include "heap_watch.h"
#include "module_under_test.h"

namespace engine_test {
namespace {

// Counts the allocations made while f runs.
template <typename F>
long allocations_during(F &&f) {
    icvtest::heap_watch_begin(0, false);
    f();
    return icvtest::heap_watch_end();
}

// Input and output buffers made before counting starts.
struct Buffers {
    std::vector<char> in;
    std::vector<char> out = std::vector<char>(512);
    explicit Buffers(const Bytes &text) : in(text.begin(), text.end()) {}
};

// One call over buffers made beforehand; allocates nothing of its own.
size_t convert(icv_t cd, Buffers &b, size_t offset, size_t length, size_t room) {
    char *in = b.in.data() + offset;
    size_t inleft = length;
    char *out = b.out.data();
    size_t outleft = std::min(room, b.out.size());
    return icv_iconv(cd, &in, &inleft, &out, &outleft);
}

size_t reset(icv_t cd, Buffers &b, size_t room) {
    char *out = b.out.data();
    size_t outleft = std::min(room, b.out.size());
    return icv_iconv(cd, nullptr, nullptr, &out, &outleft);
}

TEST(Allocation, CountingSeesTheModule) {
    icv_t cd = ICV_FAILED;
    EXPECT_GT(allocations_during([&] { cd = icv_open_flags("UCS-2LE", "MS-CP949", 0); }), 0)
        << "the module's allocation of its record should be counted";
    ASSERT_NE(cd, ICV_FAILED);
    icv_close(cd);
}

TEST(Allocation, PlainConversion) {
    Converter c;
    // "Hello, 안녕하세요" with a NUL and user-defined and extension characters.
    Buffers b("Hello, " + bytes("BEC8 B3E7 C7CF BCBC BFE4") + bytes("00 C9A1 8141"));
    const size_t n = b.in.size();
    size_t results[4];
    EXPECT_EQ(allocations_during([&] {
                  results[0] = convert(c.cd(), b, 0, n, 512);  // all of it
                  results[1] = convert(c.cd(), b, 0, n, 9);    // E2BIG
                  results[2] = convert(c.cd(), b, 7, 1, 8);    // EINVAL: a lead byte alone
                  results[3] = convert(c.cd(), b, 0, 0, 8);    // no input
              }),
              0);
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[1], kFailed);
    EXPECT_EQ(results[2], kFailed);
    EXPECT_EQ(results[3], 0u);
}

TEST(Allocation, EscapeRestoring) {
    Converter c(UNHEX_ILLEGAL | UNHEX_NON_ID | HEX_ILLEGAL);
    Buffers b(
        "IL--41NI--4fIL-"
        "-42NIL--" +
        bytes("B020") + "IL");
    size_t results[7];
    EXPECT_EQ(allocations_during([&] {
                  results[0] = convert(c.cd(), b, 0, 15, 512);  // restored, then IL- held
                  results[1] = convert(c.cd(), b, 15, 3, 512);  // the held escape completes
                  results[2] = convert(c.cd(), b, 18, 2, 512);  // NI held
                  results[3] = convert(c.cd(), b, 20, 2, 1);    // held codes do not fit
                  results[4] = convert(c.cd(), b, 20, 5, 512);  // released, escape group
                  results[5] = convert(c.cd(), b, 25, 2, 512);  // IL held
                  results[6] = reset(c.cd(), b, 512);           // and written by the reset
              }),
              0);
    EXPECT_EQ(results[0], 0u);
    EXPECT_EQ(results[3], kFailed);
    EXPECT_EQ(results[6], 0u);
}

TEST(Allocation, IllegalInputPolicies) {
    Buffers b("A" + bytes("B020 8041 C781") + "B");
    for (int flags : {0, +DISCARD_ILLEGAL, +STR_REPLACE_ILLEGAL, +HEX_ILLEGAL}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        Converter c(flags);
        size_t results[3];
        EXPECT_EQ(allocations_during([&] {
                      results[0] = convert(c.cd(), b, 0, b.in.size(), 512);
                      results[1] = convert(c.cd(), b, 0, b.in.size(), 13);  // E2BIG on the way
                      results[2] = reset(c.cd(), b, 0);
                  }),
                  0);
        EXPECT_EQ(results[0], flags == 0 ? kFailed : 0u);
        EXPECT_EQ(results[2], 0u);
    }
}

// The handle asked for transliteration at open and every request keeps the
// bit set, so none of them is one that loads the library (which allocates).
TEST(Allocation, ControlRequests) {
    Converter c(TRANSLIT_NON_ID);
    int v = 0, results = 0;
    EXPECT_EQ(allocations_during([&] {
                  for (int request = 0; request <= 8; ++request) {
                      v = TRANSLIT_NON_ID | STR_SKIP_NUL;  // reading requests store into v
                      results += icv_ctl(c.cd(), request, &v);
                  }
              }),
              0);
    EXPECT_EQ(results, -2);  // requests 0 and 8
}

}  // namespace
}  // namespace engine_test
