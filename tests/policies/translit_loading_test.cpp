// Loading of the transliteration library at open: a missing library or
// function is no error, and each handle holds its own reference until close.

#include <dlfcn.h>
#include <errno.h>

#include "module_file.h"

namespace policies {
namespace {

const std::string kGa = "\xB0\xA1";  // U+AC00, transliterated "ga"

TEST(TranslitLoading, LibraryWithFunctionIsBoundToTheHandle) {
    ASSERT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
    Handle h(translit_module(), 0);
    ASSERT_TRUE(h.open());
    ASSERT_NE(h.state().translit_lib, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(h.state().translit_fn),
              dlsym(h.state().translit_lib, "transliterate"));
    EXPECT_TRUE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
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
