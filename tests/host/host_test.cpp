// The host library through the real module file: lookup by pair and alias,
// the loader's failure reports, module directory rules, and the entry points
// as the host passes them on.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "generic_iconv.h"
#include "icv_host.h"
#include "icv_test_support.h"

namespace {

using icvtest::Bytes;
using icvtest::kFailed;

// Restores the default module directory whatever a test set.
class Host : public ::testing::Test {
  protected:
    // gtest calls this even when an ASSERT ended the test early. Both settings have to go: a
    // directory set by call hides the environment's, and either one left behind would send the
    // next test in this process to the wrong modules.
    void TearDown() override {
        icv_set_module_dir(nullptr);
        unsetenv("ICV_MODULE_DIR");
    }
};

// Resolves links and dot segments into an absolute path. realpath gives null when the path does
// not exist, and a std::string must not be built from null, so the path comes back behind
// "(missing) ": a comparison then fails with a readable message.
std::string real(const char *path) {
    char buf[PATH_MAX];
    return realpath(path, buf) ? std::string(buf) : std::string("(missing) ") + path;
}

// A converter of the host bound for the shared drivers.
icvtest::IconvFn fn_of(icv_t cd) {
    // The handle is captured by value, so the function may outlive the variable it came from but
    // not the converter: call it only before icv_close.
    return [cd](char **in, size_t *inleft, char **out, size_t *outleft) {
        return icv_iconv(cd, in, inleft, out, outleft);
    };
}

// One conversion call with the given output room, through the shared
// driver, which checks the accounting of pointers and counts.
icvtest::Call convert(icv_t cd, const Bytes &in, size_t room = 256) {
    // An accounting problem is reported with EXPECT, so the test goes on and its own checks on the
    // returned record still run.
    icvtest::Call c = icvtest::call(fn_of(cd), in, room);
    EXPECT_EQ(c.problem, "");
    return c;
}

TEST_F(Host, CanonicalNamesIgnoreCase) {
    // The last names show that a name that is already canonical, such as UTF-16LE or EUC-KR, comes
    // back as it is, whether or not a module for it exists.
    const std::pair<const char *, const char *> cases[] = {
        {"CP949", "MS-CP949"},    {"cp949", "MS-CP949"},  {"UHC", "MS-CP949"},
        {"uhc", "MS-CP949"},      {"MS949", "MS-CP949"},  {"Windows-949", "MS-CP949"},
        {"ms-cp949", "MS-CP949"}, {"UCS-2LE", "UCS-2LE"}, {"ucs2le", "UCS-2LE"},
        {"UTF-16LE", "UTF-16LE"}, {"EUC-KR", "EUC-KR"},
    };
    for (auto [name, canonical] : cases) EXPECT_STREQ(icv_canonical_name(name), canonical) << name;
    EXPECT_EQ(icv_canonical_name(nullptr), nullptr);  // no name, no canonical one
}

// Aliases are resolved on both sides of the pair, so these ten spellings must reach one and the
// same module file.
TEST_F(Host, EverySpellingOfThePairFindsTheModule) {
    for (const char *from : {"MS-CP949", "cp949", "UHC", "ms949", "WINDOWS-949"})
        for (const char *to : {"UCS-2LE", "ucs2le"}) {
            icv_t cd = icv_open(to, from);
            ASSERT_NE(cd, ICV_FAILED) << from << " -> " << to << ": " << icv_last_error();
            icvtest::Call r = convert(cd, "A\xB0\xA1");
            EXPECT_EQ(r.result, 0u);
            // A is U+0041 and B0 A1 is U+AC00, so with the low byte first the output is 41 00 00
            // AC. The length 4 has to be given, as the literal holds zero bytes and would
            // otherwise end after the A.
            EXPECT_EQ(r.out, Bytes("A\0\0\xAC", 4));
            EXPECT_EQ(icv_close(cd), 0);
        }
}

TEST_F(Host, ConversionResumesAfterEachStop) {
    icv_t cd = icv_open("UCS-2LE", "CP949");
    ASSERT_NE(cd, ICV_FAILED) << icv_last_error();
    // B0 is a lead byte with its trail byte still to come. The call writes A, stops with EINVAL
    // and leaves B0 unconsumed, so in_left is 1 and the caller must present that byte again.
    icvtest::Call cut = convert(cd, "A\xB0");
    EXPECT_EQ(cut.result, kFailed);
    EXPECT_EQ(cut.err, EINVAL);
    EXPECT_EQ(cut.in_left, 1u);
    EXPECT_EQ(cut.out, Bytes("A\0", 2));
    // The pair is given again from its lead byte. Its character takes 2 of the 3 bytes of room;
    // the one left is too few for B, so the call stops with E2BIG and B stays in the input. The
    // literal is split because \xA1B would be read as one hex escape.
    icvtest::Call full = convert(cd,
                                 "\xB0\xA1"
                                 "B",
                                 3);
    EXPECT_EQ(full.err, E2BIG);
    EXPECT_EQ(full.out, Bytes("\0\xAC", 2));
    EXPECT_EQ(full.in_left, 1u);
    // A space cannot follow a lead byte, so this is EILSEQ rather than EINVAL: more input would
    // not help. The call stops in front of the sequence, leaving both bytes. It also shows that
    // the two earlier stops left nothing behind in the handle.
    icvtest::Call bad = convert(cd, "\xB0 ");
    EXPECT_EQ(bad.err, EILSEQ);
    EXPECT_EQ(bad.in_left, 2u);
    icv_close(cd);
}

TEST_F(Host, MissingModuleIsNamedWithTheDirectory) {
    errno = 0;
    // The message carries the names as the caller wrote them, CP949 here, not the canonical
    // MS-CP949 under which the file is looked up.
    EXPECT_EQ(icv_open("UTF-8", "CP949"), ICV_FAILED);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(std::string(icv_last_error()),
              std::string("no module for CP949 to UTF-8 in ") + icv_module_dir());
    // A directory of a module's name is no module either.
    ASSERT_EQ(icv_set_module_dir(FAKE_MODULE_DIR), 0);
    errno = 0;
    EXPECT_EQ(icv_open("FAKE-B", "FAKE-DIR"), ICV_FAILED);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(std::string(icv_last_error()),
              "no module for FAKE-DIR to FAKE-B in " FAKE_MODULE_DIR);
}

TEST_F(Host, NamesThatWouldLeaveTheDirectoryAreRefused) {
    // "../icv/MS-CP949" names the real module file by a way round.
    for (const char *name :
         {"../icv/MS-CP949", "../lib/icv/MS-CP949", "a/b", "", ".", "..", "A%B"}) {
        errno = 0;
        EXPECT_EQ(icv_open(name, "CP949"), ICV_FAILED) << name;
        EXPECT_EQ(errno, EINVAL) << name;
        errno = 0;
        EXPECT_EQ(icv_open("UCS-2LE", name), ICV_FAILED) << name;
        EXPECT_EQ(errno, EINVAL) << name;
        EXPECT_NE(std::string(icv_last_error()).find("not a usable encoding name"),
                  std::string::npos)
            << icv_last_error();
    }
    errno = 0;
    EXPECT_EQ(icv_open(nullptr, "CP949"), ICV_FAILED);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(Host, BrokenModulesAreReportedWithTheCause) {
    ASSERT_EQ(icv_set_module_dir(FAKE_MODULE_DIR), 0);
    const std::string dir = FAKE_MODULE_DIR;
    // The three cases fail at different stages: FAKE-A loads but lacks a function, FAKE-TEXT
    // cannot be loaded, and FAKE-UNDEF needs an unresolved symbol. All give ENOEXEC, so the error
    // line is what tells them apart.
    struct {
        const char *from;
        int err;
        std::vector<std::string> said;  // all of these appear in the error line
    } cases[] = {
        {"FAKE-A",
         ENOEXEC,
         {"module " + dir + "/FAKE-A%FAKE-B.so", "lacks the entry point _icv_iconvstr"}},
        {"FAKE-TEXT", ENOEXEC, {"cannot load module " + dir + "/FAKE-TEXT%FAKE-B.so: "}},
        {"FAKE-UNDEF", ENOEXEC, {"cannot load module", "icv_test_symbol_nobody_defines"}},
    };
    for (auto &c : cases) {
        errno = 0;
        EXPECT_EQ(icv_open("FAKE-B", c.from), ICV_FAILED) << c.from;
        EXPECT_EQ(errno, c.err) << c.from;
        for (auto &s : c.said)
            EXPECT_NE(std::string(icv_last_error()).find(s), std::string::npos) << icv_last_error();
        // A file that loaded but is no module is not left mapped.
        const std::string file = dir + "/" + c.from + "%FAKE-B.so";
        // RTLD_NOLOAD loads nothing: it gives a handle only if the file is still mapped. Such a
        // handle counts as a further reference, which is why it is closed again below.
        void *left = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        EXPECT_EQ(left, nullptr) << file;
        if (left) dlclose(left);
        // The one-shot path loads the same way.
        size_t inlen = 1, outlen = 8;
        char in[1] = {'A'}, out[8];
        errno = 0;
        EXPECT_EQ(icv_string("FAKE-B", c.from, in, &inlen, out, &outlen, 0), kFailed);
        EXPECT_EQ(errno, c.err);
    }
}

// The module's errno; ENOMEM where it gives none, not what errno held
// before the call.
TEST_F(Host, ModuleOpenFailureKeepsTheModulesErrno) {
    ASSERT_EQ(icv_set_module_dir(FAKE_MODULE_DIR), 0);
    for (const char *from : {"FAKE-OPEN", "FAKE-SILENT", "FAKE-NULL"})
        for (bool with_flags : {false, true}) {
            // EACCES is planted as a stale value. If the host passed errno on without clearing it
            // first, the modules that fail without setting errno would seem to report EACCES
            // instead of ENOMEM.
            errno = EACCES;
            icv_t cd =
                with_flags ? icv_open_flags("FAKE-FAIL", from, 0x100) : icv_open("FAKE-FAIL", from);
            EXPECT_EQ(cd, ICV_FAILED);
            EXPECT_EQ(errno, ENOMEM) << from;
            EXPECT_NE(std::string(icv_last_error())
                          .find("could not open a handle: " + std::string(std::strerror(ENOMEM))),
                      std::string::npos)
                << icv_last_error();
        }
}

// Holds only if the process starts without ICV_MODULE_DIR, as TearDown clears the variable after a
// test and not before the first one. The expected path goes through real() because the host's
// answer is compared as an absolute path with links resolved.
TEST_F(Host, DefaultModuleDirectoryIsTheBuildTreesNextToTheExecutable) {
    EXPECT_EQ(std::string(icv_module_dir()), real(BUILD_MODULE_DIR));
}

TEST_F(Host, ModuleDirectoryOverridesAndTheirOrder) {
    // Kept as a copy, to compare with after the settings have changed and been taken back.
    const std::string build_dir = icv_module_dir();
    setenv("ICV_MODULE_DIR", "/from/environment", 1);
    EXPECT_STREQ(icv_module_dir(), "/from/environment");
    ASSERT_EQ(icv_set_module_dir(FAKE_MODULE_DIR), 0);
    EXPECT_STREQ(icv_module_dir(), FAKE_MODULE_DIR);  // the call wins over the environment
    errno = 0;
    EXPECT_EQ(icv_open("UCS-2LE", "CP949"), ICV_FAILED);  // the real module is not there
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(icv_set_module_dir(nullptr), 0);
    // Taking back the directory set by call uncovers the environment's, which was hidden and not
    // lost. The variable is also looked at anew: removing it, two lines on, brings back the
    // default.
    EXPECT_STREQ(icv_module_dir(), "/from/environment");
    unsetenv("ICV_MODULE_DIR");
    EXPECT_EQ(std::string(icv_module_dir()), build_dir);
    setenv("ICV_MODULE_DIR", "", 1);  // empty: no setting
    EXPECT_EQ(std::string(icv_module_dir()), build_dir);
    unsetenv("ICV_MODULE_DIR");

    // Made absolute, a name must be shorter than PATH_MAX.
    for (const std::string &name :
         {std::string(PATH_MAX, 'x'), "/" + std::string(PATH_MAX - 1, 'x')}) {
        // Both names are refused. The absolute one has 1 + (PATH_MAX - 1) = PATH_MAX characters,
        // which leaves no room for the terminating zero; the relative one is that long before a
        // directory is put in front. With a PATH_MAX of 4096, 4096 characters fail and the 4095 of
        // the name tried after the loop pass.
        errno = 0;
        EXPECT_EQ(icv_set_module_dir(name.c_str()), -1);
        EXPECT_EQ(errno, ENAMETOOLONG);
        // rfind with start position 0 can match only at the beginning, so this asks whether the
        // line starts with the text.
        EXPECT_EQ(std::string(icv_last_error()).rfind("module directory name too long (", 0), 0u)
            << icv_last_error();
        // A refused name leaves the setting in force as it was.
        EXPECT_EQ(std::string(icv_module_dir()), build_dir);
    }
    const std::string longest = "/" + std::string(PATH_MAX - 2, 'x');
    ASSERT_EQ(icv_set_module_dir(longest.c_str()), 0);
    EXPECT_EQ(std::string(icv_module_dir()), longest);
    ASSERT_EQ(icv_set_module_dir(nullptr), 0);
}

// Gathers the listing as "FROM TO" strings in the order of the callbacks. The lambda captures
// nothing, so that it converts to a plain function pointer, and reaches the vector through ctx.
// count receives the host's return value, -1 when the directory cannot be read.
std::vector<std::string> listed(int &count) {
    std::vector<std::string> seen;
    count = icv_list_modules(
        [](const char *from, const char *to, void *ctx) {
            static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(from) + " " + to);
        },
        &seen);
    return seen;
}

TEST_F(Host, ListingNamesModuleFilesInOrder) {
    int n;
    std::vector<std::string> real_dir = listed(n);
    EXPECT_EQ(n, static_cast<int>(real_dir.size()));
    EXPECT_NE(std::find(real_dir.begin(), real_dir.end(), "MS-CP949 UCS-2LE"), real_dir.end());

    icv_set_module_dir(FAKE_MODULE_DIR);
    // The whole vector is compared, so the order counts as well. FAKE-TEXT and FAKE-UNDEF are
    // listed although opening them fails: listing goes by file names and loads nothing. The
    // directory named like a FAKE-DIR module is left out.
    EXPECT_EQ(listed(n), (std::vector<std::string>{"FAKE-A FAKE-B", "FAKE-NULL FAKE-FAIL",
                                                   "FAKE-OPEN FAKE-FAIL", "FAKE-SILENT FAKE-FAIL",
                                                   "FAKE-TEXT FAKE-B", "FAKE-UNDEF FAKE-B"}));
    EXPECT_EQ(icv_list_modules(nullptr, nullptr), n) << "counted without a callback too";

    // Modules installed as links are modules: an open follows the link too.
    icv_set_module_dir(REGISTRY_DIR_1);
    EXPECT_EQ(listed(n),
              (std::vector<std::string>{"MARK-1 MARK", "MARK-1 OTHER", "MARK-2 MARK", "MARK-3 MARK",
                                        "MS-CP949 UCS-2LE", "UCS-2LE MS-CP949"}));

    // Setting a directory does not check that it exists; the failure shows when the directory is
    // read.
    icv_set_module_dir("/nonexistent/icv");
    errno = 0;
    listed(n);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(std::string(icv_last_error()).find("/nonexistent/icv"), std::string::npos);
}

TEST_F(Host, AliasListAgreesWithCanonicalNames) {
    std::vector<std::pair<std::string, std::string>> seen;
    int n = icv_list_aliases(
        [](const char *alias, const char *canonical, void *ctx) {
            static_cast<decltype(seen) *>(ctx)->emplace_back(alias, canonical);
        },
        &seen);
    EXPECT_EQ(n, static_cast<int>(seen.size()));
    EXPECT_EQ(icv_list_aliases(nullptr, nullptr), n) << "counted without a callback too";
    // A lower bound, so that aliases can be added without changing the test; it also keeps the
    // loop below from passing on an empty list.
    EXPECT_GE(n, 5);
    for (auto &[alias, canonical] : seen) EXPECT_EQ(icv_canonical_name(alias.c_str()), canonical);
}

TEST_F(Host, OneShotThroughTheHost) {
    // Members left out of a case mean no flags and success. Without STR_SKIP_NUL, input stops at a
    // zero byte, which stays unconsumed: A 00 B leaves 2. With room for A alone, the same input
    // fails with E2BIG. An illegal B0 20 becomes a single question mark, and replacing wins when
    // discarding is asked for too. IL--41 comes out as the same six characters, not as A. Its
    // expected output is split into pieces because \0 followed by a digit would be read as a
    // longer octal escape.
    struct {
        Bytes in;
        int flags = 0;
        size_t room;
        size_t ret = 0;
        int err = 0;
        Bytes out;
        size_t in_left;
    } cases[] = {
        {.in = "A\xB0\xA1", .room = 8, .out = Bytes("A\0\0\xAC", 4), .in_left = 0},
        {.in = Bytes("A\0B", 3), .room = 16, .out = Bytes("A\0", 2), .in_left = 2},
        {.in = Bytes("A\0B", 3),
         .flags = STR_SKIP_NUL,
         .room = 16,
         .out = Bytes("A\0B\0", 4),
         .in_left = 0},
        {.in = Bytes("A\0B", 3),
         .room = 2,
         .ret = kFailed,
         .err = E2BIG,
         .out = Bytes("A\0", 2),
         .in_left = 2},
        {.in = "A\xB0",
         .room = 16,
         .ret = kFailed,
         .err = EINVAL,
         .out = Bytes("A\0", 2),
         .in_left = 1},
        {.in = "A\xB0",
         .flags = STR_REPLACE_ILLEGAL,
         .room = 16,
         .out = Bytes("A\0?\0", 4),
         .in_left = 0},
        {.in = "\xB0 A", .room = 16, .ret = kFailed, .err = EILSEQ, .out = "", .in_left = 3},
        {.in = "\xB0 A",
         .flags = STR_REPLACE_ILLEGAL,
         .room = 16,
         .out = Bytes("?\0A\0", 4),
         .in_left = 0},
        {.in = "\xB0 ",
         .flags = DISCARD_ILLEGAL | STR_REPLACE_ILLEGAL,
         .room = 16,
         .out = Bytes("?\0", 2),
         .in_left = 0},
        {.in = "IL--41",
         .flags = UNHEX_ILLEGAL,
         .room = 16,
         .out = Bytes("I\0L\0-\0-\0"
                      "4\0"
                      "1\0",
                      12),
         .in_left = 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in) + " flags " + std::to_string(c.flags));
        // Holds the line left by the failed open that ends the previous round, so a success that
        // touched the line, or a failure that did not write its own, would show.
        const std::string line_before = icv_last_error();
        const int flags = c.flags;
        const icvtest::Call r = icvtest::one_shot(
            [flags](char *in, size_t *inlen, char *out, size_t *outlen) {
                return icv_string("UCS-2LE", "cp949", in, inlen, out, outlen, flags);
            },
            c.in, c.room);
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(r.result, c.ret);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.in_left, c.in_left);
        // A failure's line is its own, not an earlier one's.
        if (c.ret == kFailed) {
            // The count in the line is the input consumed: for A B0 with 1 byte left it is 2 - 1 =
            // 1. The names are again the caller's spelling, cp949 and not MS-CP949.
            EXPECT_EQ(std::string(icv_last_error()),
                      "cp949 to UCS-2LE stopped after " + std::to_string(c.in.size() - c.in_left) +
                          " bytes of input: " + std::strerror(c.err));
        } else {
            EXPECT_EQ(std::string(icv_last_error()), line_before);  // a success leaves none
        }
        // Fails on purpose, to leave a different error line for the next round to start from.
        EXPECT_EQ(icv_open("UCS-2LE", "NO-SUCH-CODE"), ICV_FAILED);
    }
}

TEST_F(Host, ControlRequestsReachTheHandle) {
    icv_t cd = icv_open_flags("UCS-2LE", "MS-CP949", 0x0300);
    ASSERT_NE(cd, ICV_FAILED) << icv_last_error();
    auto get = [&](int request) {
        // Starts at a value that no request here answers, so an answer that was not written is
        // noticed.
        int v = -7;
        EXPECT_EQ(icv_ctl(cd, request, &v), 0);
        return v;
    };
    EXPECT_EQ(get(CTL_GET_FLAGS), 0x0300);
    EXPECT_EQ(get(CTL_GET_DISCARD), 1);
    EXPECT_EQ(get(CTL_GET_TRANSLIT), 0);
    EXPECT_EQ(get(CTL_IS_TRIVIAL), 0);
    // The cast is valid only because this module is built on the engine, whose handle is a
    // generic_iconv_state. It shows that the flags given at opening reached the module's own
    // state.
    EXPECT_EQ(static_cast<generic_iconv_state *>(icv_module_handle(cd))->flags, 0x0300u);

    int v = STR_REPLACE_ILLEGAL;
    // Setting the flags replaces the earlier ones: the bit 0x0200 given at opening is gone from
    // the 0x0902 read back below. Any nonzero value, such as 7, switches discarding on.
    ASSERT_EQ(icv_ctl(cd, CTL_SET_FLAGS, &v), 0);
    v = 7;
    ASSERT_EQ(icv_ctl(cd, CTL_SET_DISCARD, &v), 0);
    EXPECT_EQ(get(CTL_GET_FLAGS), 0x0902);
    v = 1;
    ASSERT_EQ(icv_ctl(cd, CTL_SET_TRANSLIT, &v), 0);
    EXPECT_EQ(get(CTL_GET_TRANSLIT), 1);
    // Requests outside the known ones must fail with ENOTSUP and leave the caller's variable
    // alone, hence the 42 checked afterwards.
    for (int request : {0, 8, -1}) {
        v = 42;
        errno = 0;
        EXPECT_EQ(icv_ctl(cd, request, &v), -1);
        EXPECT_EQ(errno, ENOTSUP);
        EXPECT_EQ(v, 42);
    }
    // A policy set between calls applies to the next one: B0 20 is dropped.
    v = 0;
    icv_ctl(cd, CTL_SET_FLAGS, &v);
    EXPECT_EQ(convert(cd, "\xB0 A").err, EILSEQ);
    v = 1;
    icv_ctl(cd, CTL_SET_DISCARD, &v);
    EXPECT_EQ(convert(cd, "\xB0 A").out, Bytes("A\0", 2));
    icv_close(cd);
}

TEST_F(Host, ResetWritesHeldEscapeCharacters) {
    icv_t cd = icv_open_flags("UCS-2LE", "CP949", UNHEX_ILLEGAL);
    ASSERT_NE(cd, ICV_FAILED) << icv_last_error();
    // With UNHEX_ILLEGAL, IL may be the start of an escape such as IL--B0, so the converter
    // consumes it, holds it and reports success with no output. Without a final reset these two
    // characters would be lost.
    icvtest::Call held = convert(cd, "IL");
    EXPECT_EQ(held.result, 0u);
    EXPECT_EQ(held.out, "");
    // The two held characters need 2 x 2 = 4 bytes. With 3 the reset fails with E2BIG and must
    // keep them both, since the next reset, with room for 4, is expected to write the whole of IL.
    const icvtest::Call short_of_room = icvtest::reset(fn_of(cd), 3);
    EXPECT_EQ(short_of_room.problem, "");
    EXPECT_EQ(short_of_room.result, kFailed);
    EXPECT_EQ(short_of_room.err, E2BIG);
    const icvtest::Call written = icvtest::reset(fn_of(cd), 4);
    EXPECT_EQ(written.problem, "");
    EXPECT_EQ(written.result, 0u);
    EXPECT_EQ(written.out, Bytes("I\0L\0", 4));
    icv_close(cd);
}

TEST_F(Host, BadHandlesGiveEbadf) {
    // ICV_FAILED is what a failed open returns, so a caller that did not check may pass it on.
    // Both values must be recognised before anything is read through the handle.
    for (icv_t cd : {static_cast<icv_t>(nullptr), ICV_FAILED}) {
        char in[1] = {'A'}, out[4], *ip = in, *op = out;
        size_t il = 1, ol = 4;
        int v;
        errno = 0;
        EXPECT_EQ(icv_iconv(cd, &ip, &il, &op, &ol), kFailed);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icv_ctl(cd, CTL_GET_FLAGS, &v), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icv_close(cd), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(icv_module_handle(cd), nullptr);
        errno = 0;
        EXPECT_EQ(icv_can_transliterate(cd), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_F(Host, TransliterationIsAvailableWhenTheLibraryIsThere) {
    int on = 1;
    // The answer must depend on what the directory holds and not on how TRANSLIT_NON_ID was set,
    // so each directory is tried with the flag given at opening and with a later request.
    struct {
        const char *dir;
        int open_flags;
        bool set_by_request;  // TRANSLIT_NON_ID set by a control request after opening
        int answer;
    } cases[] = {
        {TRANSLIT_PRESENT_DIR, TRANSLIT_NON_ID, false, 1},
        {TRANSLIT_PRESENT_DIR, 0, true, 1},
        {TRANSLIT_MISSING_DIR, TRANSLIT_NON_ID, false, 0},
        {TRANSLIT_MISSING_DIR, 0, true, 0},
        {TRANSLIT_LACKS_FUNCTION_DIR, TRANSLIT_NON_ID, false, 0},
        {TRANSLIT_LACKS_FUNCTION_DIR, 0, true, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " flags " + std::to_string(c.open_flags));
        ASSERT_EQ(icv_set_module_dir(c.dir), 0);
        // Opening succeeds even where the library is missing or lacks its function; only the query
        // below tells the difference, by answering 0.
        icv_t cd = icv_open_flags("UCS-2LE", "CP949", c.open_flags);
        ASSERT_NE(cd, ICV_FAILED) << icv_last_error();
        if (c.set_by_request) {
            ASSERT_EQ(icv_ctl(cd, CTL_SET_TRANSLIT, &on), 0);
        }
        EXPECT_EQ(icv_can_transliterate(cd), c.answer);
        icv_close(cd);
    }
    // A module not built on the engine: the host cannot look into its handles.
    ASSERT_EQ(icv_set_module_dir(REGISTRY_DIR_1), 0);
    icv_t cd = icv_open("MARK", "MARK-1");
    ASSERT_NE(cd, ICV_FAILED) << icv_last_error();
    errno = 0;
    // -1 with ENOTSUP means that the question cannot be answered, unlike 0, which means that
    // transliteration is not available.
    EXPECT_EQ(icv_can_transliterate(cd), -1);
    EXPECT_EQ(errno, ENOTSUP);
    icv_close(cd);
}

TEST_F(Host, EachConverterHoldsItsOwnModuleReference) {
    icv_t a = icv_open("UCS-2LE", "CP949");
    icv_t b = icv_open("UCS-2LE", "CP949");
    ASSERT_NE(a, ICV_FAILED);
    ASSERT_NE(b, ICV_FAILED);
    // Two opens of one pair share the module file but not the state, so each has a handle of its
    // own.
    EXPECT_NE(icv_module_handle(a), icv_module_handle(b));
    // Closing one converter must not unload the code the other still runs; the conversion below
    // would crash if it did.
    icv_close(a);
    EXPECT_EQ(convert(b, "\xB0\xA1").out, Bytes("\0\xAC", 2));  // still loaded
    icv_close(b);
}

TEST_F(Host, LastErrorBelongsToTheThread) {
    EXPECT_EQ(icv_open("UTF-8", "CP949"), ICV_FAILED);
    // Copied, because later calls may rewrite the text behind the pointer.
    const std::string mine = icv_last_error();
    std::string other_before, other_after;
    std::thread t([&] {
        // A new thread starts with an empty line although the main thread has already failed, and
        // its own failure must not replace the main thread's line.
        other_before = icv_last_error();
        icv_open("UTF-32", "CP949");
        other_after = icv_last_error();
    });
    t.join();
    EXPECT_EQ(other_before, "");
    EXPECT_NE(other_after.find("UTF-32"), std::string::npos);
    EXPECT_EQ(std::string(icv_last_error()), mine);
}

TEST_F(Host, ConvertersOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // One int per thread: the threads write to separate elements, so no lock is needed, and the
    // vector is read only after all have been joined. A vector of bool would pack the flags
    // together and make the writes race.
    std::vector<int> ok(8, 0);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&ok, i] {
            for (int round = 0; round < 50; ++round) {
                icv_t cd = icv_open("UCS-2LE", "CP949");
                if (cd == ICV_FAILED) return;
                if (convert(cd, "A\xB0\xA1").out != Bytes("A\0\0\xAC", 4)) return;
                icv_close(cd);
            }
            // Reached only after all 50 rounds went well; an early return leaves 0, which the
            // final comparison reports.
            ok[i] = 1;
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(ok, std::vector<int>(8, 1));
}

}  // namespace
