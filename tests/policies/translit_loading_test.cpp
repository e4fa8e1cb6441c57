// Loading of the transliteration library: only when a handle's flags first
// ask for transliteration (at _icv_open_attr, CTL_SET_FLAGS or
// CTL_SET_TRANSLIT), never in a conversion call; a missing library or
// function is no error, and each handle holds one reference until close.

#include <dlfcn.h>
#include <errno.h>

#include "module_file.h"

namespace policies {
namespace {

const std::string kGa = "\xB0\xA1";  // U+AC00, transliterated "ga"

int control(const Handle &h, int request, int value) {
    return h.module().iconvctl(h.cd(), request, &value);
}

TEST(TranslitLoading, LibraryWithFunctionIsBoundToTheHandle) {
    ASSERT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
    Handle h(translit_module(), TRANSLIT_NON_ID);
    ASSERT_TRUE(h.open());
    ASSERT_NE(h.state().translit_lib, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(h.state().translit_fn),
              dlsym(h.state().translit_lib, "transliterate"));
    EXPECT_TRUE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
}

// What a handle does before it asks: none of it calls the loader.
void use_without_asking(const Handle &h) {
    convert(h, kGa + "~" + kGa, 64);  // non-identical characters under the handle's flags
    EXPECT_EQ(h.reset(16).result, 0u);
    EXPECT_EQ(control(h, CTL_SET_DISCARD, 1), 0);
    EXPECT_EQ(control(h, CTL_SET_FLAGS, HEX_NON_ID | UNHEX_NON_ID), 0);
    EXPECT_EQ(control(h, CTL_SET_TRANSLIT, 0), 0);
    int value = 0;
    EXPECT_EQ(h.module().iconvctl(h.cd(), CTL_GET_TRANSLIT, &value), 0);
}

struct AskCase {
    const char *name;
    int open_flags;  // Handle::kPlainOpen for _icv_open
    int request;     // 0: none
    int value;
};

// The library is loaded at the first request for transliteration and at no
// other step; once loaded, further requests take no second reference.
TEST(TranslitLoading, LoadedWhenTheHandleFirstAsks) {
    const AskCase cases[] = {
        {"_icv_open_attr with TRANSLIT_NON_ID", TRANSLIT_NON_ID | HEX_ILLEGAL, 0, 0},
        {"CTL_SET_TRANSLIT", Handle::kPlainOpen, CTL_SET_TRANSLIT, 7},
        {"CTL_SET_FLAGS with TRANSLIT_NON_ID", Handle::kPlainOpen, CTL_SET_FLAGS,
         TRANSLIT_NON_ID | DISCARD_ILLEGAL},
        {"CTL_SET_TRANSLIT after _icv_open_attr without it", HEX_NON_ID, CTL_SET_TRANSLIT, 1},
    };
    const ModuleFile &m = translit_module();
    for (const AskCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
        {
            Handle h(m, c.open_flags);
            ASSERT_TRUE(h.open());
            if (c.request != 0) {
                use_without_asking(h);
                EXPECT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY))
                    << "loaded before the handle asked";
                EXPECT_EQ(control(h, c.request, c.value), 0);
            }
            ASSERT_TRUE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
            EXPECT_NE(h.state().translit_fn, nullptr);
            // Clearing and asking again, in every way, keeps the one reference.
            EXPECT_EQ(control(h, CTL_SET_TRANSLIT, 0), 0);
            EXPECT_EQ(control(h, CTL_SET_TRANSLIT, 1), 0);
            EXPECT_EQ(control(h, CTL_SET_FLAGS, TRANSLIT_NON_ID), 0);
            EXPECT_EQ(convert(h, kGa, 16).out, ucs2("ga"));
        }
        EXPECT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY))
            << "a reference outlived the handle";
    }
}

// A handle that never asks never calls the loader, whatever it converts.
TEST(TranslitLoading, HandleThatNeverAsksLoadsNothing) {
    const ModuleFile &m = translit_module();
    for (int flags : {Handle::kPlainOpen, 0, HEX_NON_ID | DISCARD_ILLEGAL}) {
        SCOPED_TRACE("open flags " + std::to_string(flags));
        Handle h(m, flags);
        ASSERT_TRUE(h.open());
        use_without_asking(h);
        EXPECT_EQ(h.state().translit_lib, nullptr);
        EXPECT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
    }
    Bytes in = kGa;
    char out[16];
    size_t inleft = in.size(), outleft = sizeof out;
    EXPECT_EQ(m.iconvstr(in.data(), &inleft, out, &outleft, -1), 2u);
    EXPECT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY)) << "a one-shot conversion loaded it";
}

struct AbsentCase {
    const char *name;
    const ModuleFile &(*module)();
    const char *library;  // the path its module loads
    bool stays_loaded;
};

// Neither a missing library nor a missing function fails the open or touches
// errno; a library without the function is still held until close.
TEST(TranslitLoading, MissingLibraryOrFunctionIsNoError) {
    const AbsentCase cases[] = {
        {"library without the function", nosym_module, POLICIES_NOSYM_LIBRARY, true},
        {"no file at the path", missing_module, POLICIES_MISSING_LIBRARY, false},
    };
    for (const AbsentCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ModuleFile &m = c.module();
        errno = EDOM;
        void *cd = m.open(nullptr);
        EXPECT_EQ(errno, EDOM);
        ASSERT_NE(cd, ICV_INVALID_HANDLE);
        int on = 1;
        EXPECT_EQ(m.iconvctl(cd, CTL_SET_TRANSLIT, &on), 0);
        EXPECT_EQ(errno, EDOM);
        const generic_iconv_state *st = static_cast<generic_iconv_state *>(cd);
        EXPECT_EQ(st->translit_fn, nullptr);
        EXPECT_EQ(st->translit_lib != nullptr, c.stays_loaded);
        EXPECT_EQ(library_loaded(c.library), c.stays_loaded);

        errno = EDOM;
        void *attr_cd = m.open_attr(TRANSLIT_NON_ID, nullptr);
        EXPECT_EQ(errno, EDOM);
        ASSERT_NE(attr_cd, ICV_INVALID_HANDLE);
        m.close(attr_cd);

        m.close(cd);
        EXPECT_FALSE(library_loaded(c.library));
    }
}

// The loader counts one reference per handle: closing one handle leaves the
// function usable for the others, and the last close unloads the library.
TEST(TranslitLoading, EachHandleHoldsItsReferenceUntilClose) {
    const ModuleFile &m = translit_module();
    ASSERT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
    void *first = m.open_attr(TRANSLIT_NON_ID, nullptr);
    ASSERT_NE(first, ICV_INVALID_HANDLE);
    EXPECT_TRUE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
    {
        Handle second(m, TRANSLIT_NON_ID);
        ASSERT_TRUE(second.open());
        m.close(first);
        EXPECT_TRUE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
        const Call call = convert(second, kGa, 16);
        EXPECT_EQ(call.out, ucs2("ga"));
        EXPECT_EQ(call.result, 2u);
        // A reset does not give the reference back either.
        ASSERT_EQ(m.iconv(second.cd(), nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_TRUE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
    }
    EXPECT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
}

}  // namespace
}  // namespace policies
