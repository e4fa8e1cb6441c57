// Conversion calls allocate nothing: this binary puts counting versions of
// malloc, calloc and realloc in front of the real ones (the module file,
// loaded later, binds to them too) and counts around conversion calls.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "module_under_test.h"

namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using free_fn = void (*)(void *);

malloc_fn real_malloc;
calloc_fn real_calloc;
realloc_fn real_realloc;
free_fn real_free;

// The loader may ask for memory while the real functions are looked up.
alignas(16) unsigned char early_area[4096];
size_t early_used;
bool resolving;

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void resolve() {
    resolving = true;
    real_malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
    real_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
    real_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
    real_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
}

void *early(size_t n) {
    n = (n + 15) & ~size_t{15};
    if (n > sizeof early_area - early_used) return nullptr;
    void *p = early_area + early_used;
    early_used += n;
    return p;
}

bool is_early(const void *p) {
    auto *b = static_cast<const unsigned char *>(p);
    return b >= early_area && b < early_area + sizeof early_area;
}

void note() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}

}  // namespace

extern "C" void *malloc(size_t n) {
    if (!real_malloc) {
        if (resolving) return early(n);
        resolve();
    }
    note();
    return real_malloc(n);
}

extern "C" void *calloc(size_t n, size_t size) {
    if (!real_calloc) {
        if (resolving) return early(n * size);  // the area is static, hence zero
        resolve();
    }
    note();
    return real_calloc(n, size);
}

extern "C" void *realloc(void *p, size_t n) {
    if (!real_realloc) resolve();
    note();
    if (is_early(p)) {
        void *q = real_malloc(n);
        if (q) std::memcpy(q, p, std::min(n, sizeof early_area - (static_cast<unsigned char *>(p) - early_area)));
        return q;
    }
    return real_realloc(p, n);
}

extern "C" void free(void *p) {
    if (is_early(p)) return;
    if (!real_free) resolve();
    real_free(p);
}

namespace engine_test {
namespace {

// Counts the allocations made while f runs.
template <typename F>
long allocations_during(F &&f) {
    allocations = 0;
    counting = true;
    f();
    counting = false;
    return allocations.load();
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
        << "the module's calloc for its record should be counted";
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
    Buffers b("IL--41NI--4fIL-" "-42NIL--" + bytes("B020") + "IL");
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

TEST(Allocation, ControlRequests) {
    Converter c;
    int v = 1, results = 0;
    EXPECT_EQ(allocations_during([&] {
                  for (int request = 0; request <= 8; ++request)
                      results += icv_ctl(c.cd(), request, &v);
              }),
              0);
    EXPECT_EQ(results, -2);  // requests 0 and 8
}

}  // namespace
}  // namespace engine_test
