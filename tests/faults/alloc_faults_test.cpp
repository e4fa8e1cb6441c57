// Out of memory while a handle opens. This binary puts malloc, calloc and
// realloc in front of the real ones (the module files and the loader bind to
// them) and makes the k-th allocation of an open fail, for k = 1, 2, ...
// until an open runs through without meeting the fault. Every open must then
// either succeed whole (it converts a small text right and closes) or give
// the invalid handle with ENOMEM; either way every allocation made on its
// behalf is freed by the end, and no reference to the transliteration
// library is left behind. A one-shot conversion keeps its handle in the
// call: with the first allocation armed to fail it asks for none and
// succeeds.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "generic_iconv.h"
#include "heap_watch.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

namespace {

using icvtest::Bytes;
using icvtest::hex;
using icvtest::kFailed;
using icvtest::ucs2;

// A module file and where the loader put it, to tell its allocations from
// the loader's.
struct Module : icvtest::ModuleFile {
    const void *base;

    explicit Module(const char *path)
        : icvtest::ModuleFile(path), base(base_of(reinterpret_cast<const void *>(open))) {}
    bool contains(const void *code) const { return base_of(code) == base; }

  private:
    static const void *base_of(const void *code) {
        Dl_info info{};
        return dladdr(code, &info) ? info.dli_fbase : nullptr;
    }
};

// Loaded once and kept: the loader's own bookkeeping for them is then done
// before any allocation is counted.
const Module &module(const char *path) {
    static std::map<std::string, Module> loaded;  // nodes stay where they are
    return loaded.try_emplace(path, path).first->second;
}

// Runs f with its allocations recorded until freed.
template <typename F>
auto tracked(F &&f) {
    icvtest::heap_track(true);
    struct Off {
        ~Off() { icvtest::heap_track(false); }
    } off;
    return f();
}

using icvtest::library_loaded;

std::string where(const void *code) {
    Dl_info info{};
    if (!dladdr(code, &info) || !info.dli_fname) return "?";
    std::string s = info.dli_fname;
    if (info.dli_sname) s += std::string(" (") + info.dli_sname + ")";
    return s;
}

// open_ctl: _icv_open, then CTL_SET_TRANSLIT, which loads the library.
enum class Entry { open, open_attr, open_ctl, iconvstr };

const char *entry_name(Entry e) {
    return e == Entry::open        ? "_icv_open"
           : e == Entry::open_attr ? "_icv_open_attr"
           : e == Entry::open_ctl  ? "_icv_open+ctl"
                                   : "_icv_iconvstr";
}

// Whether the handle asked for transliteration.
bool asks(Entry e, int flags) {
    return (e == Entry::open_attr && (flags & TRANSLIT_NON_ID) != 0) || e == Entry::open_ctl;
}

struct Subject {
    const char *name = nullptr;
    const char *module_path = nullptr;
    Entry entry;
    int flags = 0;  // _icv_open_attr and _icv_iconvstr
    Bytes input;
    Bytes want;                     // output of a handle with no transliteration function
    size_t want_result = 0;         // its result
    const char *library = nullptr;  // the transliteration library the module loads
    Bytes want_translit = {};       // output when the function is bound and asked for (else unused)
};

struct Tally {
    long faults = 0;       // opens that met the fault
    long refused = 0;      // ... and gave the invalid handle with ENOMEM
    long absorbed = 0;     // ... and succeeded anyway (the loader's allocation failed)
    long allocations = 0;  // allocations of an open that meets no fault
};

// What the open gave back.
struct Opened {
    void *cd = ICV_INVALID_HANDLE;
    int err = 0;
    int ctl_result = 0;  // open_ctl: a missing library is no error of the request either
    // _icv_iconvstr
    size_t result = 0;
    size_t in_left = 0, out_left = 0;
    Bytes out;
    long seen = 0;  // allocations asked for, the failing one included
};

Opened open_under_fault(const Module &m, const Subject &s, long k) {
    Opened o;
    Bytes in = s.input;
    std::vector<char> area(64, '\x5A');
    o.in_left = in.size();
    o.out_left = area.size();

    errno = 0;
    icvtest::heap_watch_begin(k, true);
    switch (s.entry) {
        case Entry::open:
            o.cd = m.open(nullptr);
            break;
        case Entry::open_attr:
            o.cd = m.open_attr(s.flags, nullptr);
            break;
        case Entry::open_ctl:
            o.cd = m.open(nullptr);
            if (o.cd != ICV_INVALID_HANDLE) {
                int on = 1;
                o.ctl_result = m.iconvctl(o.cd, CTL_SET_TRANSLIT, &on);
            }
            break;
        case Entry::iconvstr:
            o.result = m.iconvstr(in.data(), &o.in_left, area.data(), &o.out_left, s.flags);
            break;
    }
    o.seen = icvtest::heap_watch_end();
    o.err = errno;
    o.out.assign(area.data(), area.size() - o.out_left);
    if (s.entry == Entry::iconvstr && std::any_of(area.begin() + static_cast<long>(o.out.size()),
                                                  area.end(), [](char c) { return c != '\x5A'; }))
        ADD_FAILURE() << "written beyond what the output count says";
    return o;
}

// Converts the subject's input on an open handle with room to spare.
void check_conversion(const Module &m, const Subject &s, void *cd) {
    const auto *st = static_cast<const generic_iconv_state *>(cd);
    const bool translit = st->translit_fn != nullptr && asks(s.entry, s.flags);
    Bytes in = s.input;
    char *ip = in.data();
    size_t inleft = in.size();
    char out[64];
    char *op = out;
    size_t outleft = sizeof out;
    const size_t r = tracked([&] { return m.iconv(cd, &ip, &inleft, &op, &outleft); });
    EXPECT_EQ(r, s.want_result);
    EXPECT_EQ(inleft, 0u);
    EXPECT_EQ(hex(Bytes(out, sizeof out - outleft)), hex(translit ? s.want_translit : s.want));
}

// Runs the subject with the k-th allocation failing, for every k, and checks
// each outcome. Returns what it saw.
Tally sweep(const Subject &s) {
    SCOPED_TRACE(std::string(s.name) + ", " + entry_name(s.entry));
    Tally t;
    const Module &m = module(s.module_path);
    // The first load of a library makes the loader grow tables it keeps for
    // the process; one open beforehand leaves only the open's own memory to
    // count.
    const Opened warm = open_under_fault(m, s, 0);
    if (warm.cd != ICV_INVALID_HANDLE && s.entry != Entry::iconvstr) m.close(warm.cd);

    for (long k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        const Opened o = open_under_fault(m, s, k);
        const bool met = o.seen >= k;
        const bool in_module = met && m.contains(icvtest::heap_failed_caller());
        const bool opened =
            s.entry == Entry::iconvstr ? o.result != kFailed : o.cd != ICV_INVALID_HANDLE;

        if (!met) {
            EXPECT_TRUE(opened) << "fails with errno " << o.err << " and no fault";
            t.allocations = o.seen;
        } else {
            ++t.faults;
            if (opened) {
                ++t.absorbed;
                // A missing transliteration library is no error, and the
                // loader running out of memory looks just like one.
                EXPECT_FALSE(in_module)
                    << "the module's own allocation failed, yet the open succeeded";
            } else {
                ++t.refused;
                EXPECT_EQ(o.err, ENOMEM)
                    << "failing allocation in " << where(icvtest::heap_failed_caller());
            }
        }

        if (s.entry == Entry::iconvstr) {
            EXPECT_EQ(o.seen, 0) << "the one-shot conversion allocated";
            EXPECT_TRUE(opened) << "the one-shot conversion failed with errno " << o.err;
            if (opened) {
                EXPECT_EQ(o.result, s.want_result);
                EXPECT_EQ(o.in_left, 0u);
                EXPECT_EQ(hex(o.out), hex(s.want));
            } else {
                EXPECT_EQ(o.in_left, s.input.size()) << "counts moved on a failed open";
                EXPECT_EQ(o.out.size(), 0u);
            }
            EXPECT_FALSE(library_loaded(s.library)) << "a one-shot conversion loaded the library";
        } else if (opened) {
            const auto *st = static_cast<const generic_iconv_state *>(o.cd);
            EXPECT_EQ(o.ctl_result, 0);
            EXPECT_EQ(st->translit_lib != nullptr, library_loaded(s.library));
            if (!asks(s.entry, s.flags)) {
                EXPECT_EQ(st->translit_lib, nullptr) << "a handle that never asked loaded it";
            }
            if (st->translit_lib != nullptr) {
                EXPECT_EQ(reinterpret_cast<void *>(st->translit_fn),
                          dlsym(st->translit_lib, "transliterate"));
            }
            check_conversion(m, s, o.cd);
            tracked([&] { m.close(o.cd); });
        }
        // A failed dlopen or dlsym leaves its message for dlerror to give
        // out; the message is the loader's, and it goes at the second call.
        dlerror();
        dlerror();

        EXPECT_FALSE(library_loaded(s.library))
            << "the library is still loaded after the handle went";
        EXPECT_FALSE(icvtest::heap_live_overflow());
        EXPECT_EQ(icvtest::heap_live_count(), 0u) << "allocations left behind";
        for (size_t i = 0; i < icvtest::heap_live_count() && i < 8; ++i)
            ADD_FAILURE() << "left behind: block from " << where(icvtest::heap_live_caller(i));
        if (!met || ::testing::Test::HasFatalFailure() || k > 10000) break;
    }
    return t;
}

// Tallies of all tests, printed once at the end.
Tally grand;

void add(Tally &to, const Tally &t) {
    to.faults += t.faults;
    to.refused += t.refused;
    to.absorbed += t.absorbed;
    to.allocations += t.allocations;
}

void report(const char *what, const std::vector<Subject> &subjects,
            const std::vector<Tally> &tallies) {
    Tally sum;
    for (size_t i = 0; i < subjects.size(); ++i) {
        std::printf(
            "faults: %-28s %-15s %2ld allocations, %2ld faults: %2ld refused, %2ld absorbed\n",
            subjects[i].name, entry_name(subjects[i].entry), tallies[i].allocations,
            tallies[i].faults, tallies[i].refused, tallies[i].absorbed);
        add(sum, tallies[i]);
    }
    add(grand, sum);
    std::printf("faults: %s: %ld faults injected in all (%ld so far)\n", what, sum.faults,
                grand.faults);
    ::testing::Test::RecordProperty("faults_injected", static_cast<int>(sum.faults));
}

// The library the real module files load when asked: the one beside them,
// or where nothing is there, the configured one.
const char *real_modules_library() {
    return access(FAULTS_BESIDE_TRANSLIT_LIBRARY, F_OK) == 0 ? FAULTS_BESIDE_TRANSLIT_LIBRARY
                                                             : FAULTS_SYSTEM_TRANSLIT_LIBRARY;
}

// "A", U+AC00 "가", "z" in each direction.
const Bytes kCp949Text = "A\xB0\xA1z";
const Bytes kUcs2Text = Bytes("A\0\0\xACz\0", 6);

// Every allocation of the real module files' opens, in both directions and
// through all three ways in. A module's own allocation failing must refuse
// the open; one of the loader's (while it looks for the transliteration
// library) may be absorbed.
TEST(AllocationFaults, EveryAllocationOfAnOpenFailsCleanly) {
    const char *lib = real_modules_library();
    const auto forward = [lib](Subject s) {
        s.name = "MS-CP949%UCS-2LE";
        s.module_path = FAULTS_FORWARD_MODULE;
        s.library = lib;
        return s;
    };
    const auto reverse = [lib](Subject s) {
        s.name = "UCS-2LE%MS-CP949";
        s.module_path = FAULTS_REVERSE_MODULE;
        s.library = lib;
        return s;
    };
    const std::vector<Subject> subjects = {
        forward({.entry = Entry::open, .input = kCp949Text, .want = kUcs2Text}),
        forward({.entry = Entry::open_attr,
                 .flags = HEX_ILLEGAL | TRANSLIT_NON_ID,
                 .input = kCp949Text + "\xC9\x41",
                 .want = kUcs2Text + ucs2("IL--C9IL--41"),
                 // No character is non-identical in this direction.
                 .want_translit = kUcs2Text + ucs2("IL--C9IL--41")}),
        forward({.entry = Entry::iconvstr,
                 .flags = STR_REPLACE_ILLEGAL,
                 .input = kCp949Text + "\x80",
                 .want = kUcs2Text + Bytes("?\0", 2)}),
        reverse({.entry = Entry::open, .input = kUcs2Text, .want = kCp949Text}),
        reverse({.entry = Entry::open_attr,
                 .flags = TRANSLIT_NON_ID,
                 .input = kUcs2Text + Bytes("\x01\x0E", 2),
                 .want = kCp949Text + "?",
                 .want_result = 2,
                 .want_translit = kCp949Text + "?"}),
        reverse({.entry = Entry::iconvstr, .input = kUcs2Text, .want = kCp949Text}),
    };
    std::vector<Tally> tallies;
    for (const Subject &s : subjects) tallies.push_back(sweep(s));
    for (size_t i = 0; i < subjects.size(); ++i) {
        if (subjects[i].entry == Entry::iconvstr) {
            EXPECT_EQ(tallies[i].allocations, 0) << "the one-shot conversion allocated";
            EXPECT_EQ(tallies[i].faults, 0);
        } else {
            EXPECT_GT(tallies[i].refused, 0) << "no allocation of the module was made to fail";
        }
    }
    report("real module files", subjects, tallies);
}

// The transliteration library present, present without its function, and
// missing, for UCS-2LE to CP949 (which lacks Thai KO KAI, U+0E01): whatever
// allocation fails, the library's reference goes with the handle, or with
// the open that failed after loading it.
TEST(AllocationFaults, TransliterationLibraryReferenceNeverOutlivesTheOpen) {
    // Each converts "A", U+0E01, "z", which gives "A?z" without the function.
    const auto ko_kai = [](const char *name, const char *module_path, const char *library,
                           Entry entry, int flags, Bytes want_translit) {
        return Subject{.name = name,
                       .module_path = module_path,
                       .entry = entry,
                       .flags = flags,
                       .input = Bytes("A\0\x01\x0Ez\0", 6),
                       .want = "A?z",
                       .want_result = 2,
                       .library = library,
                       .want_translit = std::move(want_translit)};
    };
    const char *present = "library present";
    const std::vector<Subject> subjects = {
        ko_kai(present, FAULTS_MODULE_TRANSLIT, FAULTS_TRANSLIT_LIBRARY, Entry::open, 0, {}),
        ko_kai(present, FAULTS_MODULE_TRANSLIT, FAULTS_TRANSLIT_LIBRARY, Entry::open_attr,
               TRANSLIT_NON_ID, "Akz"),
        ko_kai(present, FAULTS_MODULE_TRANSLIT, FAULTS_TRANSLIT_LIBRARY, Entry::iconvstr, 0, {}),
        ko_kai(present, FAULTS_MODULE_TRANSLIT, FAULTS_TRANSLIT_LIBRARY, Entry::open_ctl,
               TRANSLIT_NON_ID, "Akz"),
        ko_kai("library without the function", FAULTS_MODULE_NOSYM, FAULTS_NOSYM_LIBRARY,
               Entry::open_attr, TRANSLIT_NON_ID, {}),
        ko_kai("library missing", FAULTS_MODULE_MISSING, FAULTS_MISSING_LIBRARY, Entry::open_attr,
               TRANSLIT_NON_ID, {}),
    };
    std::vector<Tally> tallies;
    for (const Subject &s : subjects) tallies.push_back(sweep(s));
    report("transliteration library", subjects, tallies);
}

}  // namespace
