// Careless callers: a broken precondition of a conversion call ends the
// process through the assertion facility with the expression that failed,
// so the report says what the caller did wrong.
#include <functional>

#include "module_under_test.h"

namespace engine_test {
namespace {

struct Broken {
    const char *name;
    int flags;         // of the handle
    const char *held;  // input converted first, leaving escape codes held
    std::function<void(void *cd)> call;
    const char *message;  // regular expression of the report
};

char text[] = "A\xB0\xA1";

void convert_with(void *cd, size_t *inleft, char **outbuf, size_t *outleft) {
    char *in = text;
    module_file().iconv(cd, &in, inleft, outbuf, outleft);
}

TEST(PreconditionDeathTest, BrokenCallsAreReportedWithTheExpression) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static char out[16];
    static char *o = out;
    static char *null_out = nullptr;
    static size_t inleft = 3, outleft = sizeof out;
    const Broken cases[] = {
        {"null inbytesleft", 0, nullptr, [](void *cd) { convert_with(cd, nullptr, &o, &outleft); },
         "inbytesleft != NULL"},
        {"null outbytesleft", 0, nullptr, [](void *cd) { convert_with(cd, &inleft, &o, nullptr); },
         "outbytesleft != NULL"},
        {"null outbuf with input", 0, nullptr,
         [](void *cd) { convert_with(cd, &inleft, nullptr, &outleft); }, "outbuf != NULL"},
        {"*outbuf null with input", 0, nullptr,
         [](void *cd) { convert_with(cd, &inleft, &null_out, &outleft); },
         "outbuf != NULL && \\*outbuf != NULL"},
        {"reset with held codes and null outbytesleft", UNHEX_ILLEGAL, "IL-",
         [](void *cd) { module_file().iconv(cd, nullptr, nullptr, &o, nullptr); },
         "outbytesleft != NULL"},
        {"one-shot without an input count", 0, nullptr,
         [](void *) { module_file().iconvstr(text, nullptr, out, &outleft, 0); }, "inlen != NULL"},
        {"one-shot without an output count", 0, nullptr,
         [](void *) { module_file().iconvstr(text, &inleft, out, nullptr, 0); }, "outlen != NULL"},
    };
    for (const Broken &c : cases) {
        SCOPED_TRACE(c.name);
        void *cd = module_file().open_attr(c.flags, nullptr);
        ASSERT_NE(cd, ICV_INVALID_HANDLE);
        if (c.held != nullptr) {
            Bytes held = c.held;
            char *in = held.data();
            size_t left = held.size(), room = sizeof out;
            char *p = out;
            ASSERT_EQ(module_file().iconv(cd, &in, &left, &p, &room), 0u);
            ASSERT_EQ(room, sizeof out) << "the escape start should be held, not written";
        }
        EXPECT_DEATH(c.call(cd), c.message);
        module_file().close(cd);
    }
}

// Calls at the edge of the contract are no breach: a call with no input
// left needs no output buffer, and a reset without one needs no counts.
TEST(Precondition, CallsAtTheEdgeOfTheContractAreFine) {
    void *cd = module_file().open_attr(UNHEX_ILLEGAL, nullptr);
    ASSERT_NE(cd, ICV_INVALID_HANDLE);
    size_t none = 0, room = 0;
    char *in = text;
    EXPECT_EQ(module_file().iconv(cd, &in, &none, nullptr, &room), 0u);
    EXPECT_EQ(module_file().iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
    module_file().close(cd);
}

}  // namespace
}  // namespace engine_test
