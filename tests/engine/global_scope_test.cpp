// A module file loaded where another one's names are already global (a host
// that loads modules with RTLD_GLOBAL, or a program linked with one): each
// module's entry points still call their own module's code, so a handle is
// opened for the pair of the file whose entry point was called.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "generic_iconv.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

namespace {

using icvtest::Bytes;
using icvtest::bytes;
using icvtest::hex;

const std::string kModuleDir = ICV_BUILD_MODULE_DIR;

TEST(GlobalScope, EachModuleOpensItsOwnPair) {
    // The forward module first, its names in the global scope.
    ASSERT_NE(dlopen((kModuleDir + "/MS-CP949%UCS-2LE.so").c_str(), RTLD_NOW | RTLD_GLOBAL),
              nullptr)
        << dlerror();
    const icvtest::ModuleFile reverse((kModuleDir + "/UCS-2LE%MS-CP949.so").c_str());
    for (int flags : {icvtest::Handle::kPlainOpen, 0, static_cast<int>(HEX_NON_ID)}) {
        SCOPED_TRACE(flags);
        const icvtest::Handle h(reverse, flags);
        ASSERT_TRUE(h.open());
        EXPECT_EQ(static_cast<const generic_iconv_state *>(h.cd())->from_enc,
                  reverse.symbol("ucs2le_desc"));
        const icvtest::Call c = h.call(bytes("4100 00AC"), 16);  // "A", then U+AC00
        EXPECT_EQ(c.problem, "");
        EXPECT_EQ(hex(c.out), hex(bytes("41 B0A1")));
    }
}

}  // namespace
