// When the host looks at the module directory and the module files: each
// setting applies to the opens after it, a module once loaded stays loaded
// and is not read again, a pair not found is looked for again.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "icv_host.h"

namespace {

namespace fs = std::filesystem;

// Every control request of a marked module answers its mark.
int mark_of(icv_t cd) {
    int mark = -1;
    EXPECT_EQ(icv_ctl(cd, 1, &mark), 0);
    return mark;
}

int mark_of_new_handle(const char *to = "MARK") {
    icv_t cd = icv_open(to, "MARK-1");
    if (cd == ICV_FAILED) {
        ADD_FAILURE() << icv_last_error();
        return -1;
    }
    const int mark = mark_of(cd);
    icv_close(cd);
    return mark;
}

class Registry : public ::testing::Test {
  protected:
    void SetUp() override { start_dir = fs::current_path(); }
    void TearDown() override {
        fs::current_path(start_dir);
        icv_set_module_dir(nullptr);
        unsetenv("ICV_MODULE_DIR");
    }
    fs::path start_dir;
};

TEST_F(Registry, EachSettingAppliesToTheOpensAfterIt) {
    // Marks: 11 is the pair's file in REGISTRY_DIR_1, 21 the one in REGISTRY_DIR_2.
    struct {
        const char *set_dir;  // icv_set_module_dir's argument
        const char *env;      // $ICV_MODULE_DIR, null: unset
        int mark;
    } steps[] = {
        {REGISTRY_DIR_1, nullptr, 11},
        {REGISTRY_DIR_2, nullptr, 21},
        {REGISTRY_DIR_1, nullptr, 11},  // back to a directory already used
        {nullptr, REGISTRY_DIR_2, 21},
        {nullptr, REGISTRY_DIR_1, 11},  // the environment is read by every open
        {REGISTRY_DIR_2, REGISTRY_DIR_1, 21},
    };
    icv_t first = ICV_FAILED;
    for (auto &s : steps) {
        SCOPED_TRACE(std::string("dir ") + (s.set_dir ? s.set_dir : "(none)") + ", env " +
                     (s.env ? s.env : "(unset)"));
        ASSERT_EQ(icv_set_module_dir(s.set_dir), 0);
        if (s.env)
            setenv("ICV_MODULE_DIR", s.env, 1);
        else
            unsetenv("ICV_MODULE_DIR");
        EXPECT_EQ(mark_of_new_handle(), s.mark);
        if (first == ICV_FAILED) first = icv_open("MARK", "MARK-1");
        EXPECT_EQ(mark_of(first), 11);  // an open handle keeps its module
    }
    icv_close(first);
}

TEST_F(Registry, AModuleStaysLoadedAfterItsLastHandleCloses) {
    ASSERT_EQ(icv_set_module_dir(REGISTRY_DIR_1), 0);
    EXPECT_EQ(mark_of_new_handle(), 11);
    void *still = dlopen(MARK_MODULE_1_1, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still) dlclose(still);
}

TEST_F(Registry, PairsThatShareTheirSourceAreTwoModules) {
    ASSERT_EQ(icv_set_module_dir(REGISTRY_DIR_1), 0);
    EXPECT_EQ(mark_of_new_handle("MARK"), 11);
    EXPECT_EQ(mark_of_new_handle("OTHER"), 14);
    EXPECT_EQ(mark_of_new_handle("MARK"), 11);
}

// Every module loaded stays known, not only the last one: with their files
// gone, both pairs of one source still open.
TEST_F(Registry, EveryLoadedModuleStaysKnownAfterItsFileIsGone) {
    char tmpl[] = "/tmp/icv-registry.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    for (const char *file : {"MARK-1%MARK.so", "MARK-1%OTHER.so"})
        fs::copy_file(fs::path(REGISTRY_DIR_1) / file, dir / file);
    ASSERT_EQ(icv_set_module_dir(dir.c_str()), 0);
    EXPECT_EQ(mark_of_new_handle("MARK"), 11);
    EXPECT_EQ(mark_of_new_handle("OTHER"), 14);
    fs::remove_all(dir);
    EXPECT_EQ(mark_of_new_handle("MARK"), 11);
    EXPECT_EQ(mark_of_new_handle("OTHER"), 14);
}

TEST_F(Registry, AFileIsReadOnceButAMissingPairIsLookedForAgain) {
    char tmpl[] = "/tmp/icv-registry.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    ASSERT_EQ(icv_set_module_dir(dir.c_str()), 0);
    errno = 0;
    EXPECT_EQ(icv_open("MARK", "MARK-1"), ICV_FAILED);
    EXPECT_EQ(errno, EINVAL);

    fs::copy_file(MARK_MODULE_1_1, dir / "MARK-1%MARK.so");
    EXPECT_EQ(mark_of_new_handle(), 11);

    // Replaced the way an installer does it: the next process sees the new file.
    fs::copy_file(MARK_MODULE_2_1, dir / "new.so");
    fs::rename(dir / "new.so", dir / "MARK-1%MARK.so");
    EXPECT_EQ(mark_of_new_handle(), 11);
    // Nor after the file is gone and the directory set again after another.
    fs::remove(dir / "MARK-1%MARK.so");
    ASSERT_EQ(icv_set_module_dir(REGISTRY_DIR_2), 0);
    ASSERT_EQ(icv_set_module_dir(dir.c_str()), 0);
    EXPECT_EQ(mark_of_new_handle(), 11);
    fs::remove_all(dir);
}

TEST_F(Registry, ARelativeDirectoryIsTakenFromTheWorkingDirectoryOfItsSetting) {
    // Two places where the same relative name "mods" leads to different modules.
    char tmpl[] = "/tmp/icv-relative.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path top = tmpl;
    for (auto [place, target] : {std::pair{"one", REGISTRY_DIR_1}, {"two", REGISTRY_DIR_2}}) {
        fs::create_directory(top / place);
        fs::create_directory_symlink(target, top / place / "mods");
    }
    // icv_set_module_dir: fixed at the call.
    fs::current_path(top / "one");
    ASSERT_EQ(icv_set_module_dir("mods"), 0);
    EXPECT_EQ(std::string(icv_module_dir()), (top / "one" / "mods").string());
    fs::current_path(top / "two");
    EXPECT_EQ(mark_of_new_handle(), 11);
    // $ICV_MODULE_DIR: taken at each open.
    ASSERT_EQ(icv_set_module_dir(""), 0);  // the same as null
    setenv("ICV_MODULE_DIR", "mods", 1);
    EXPECT_EQ(mark_of_new_handle(), 21);
    fs::current_path(top / "one");
    EXPECT_EQ(mark_of_new_handle(), 11);
    unsetenv("ICV_MODULE_DIR");
    // A working directory that is gone gives a relative name nothing to be
    // taken against: refused, the setting as it was.
    fs::create_directory(top / "gone");
    fs::current_path(top / "gone");
    fs::remove(top / "gone");
    const std::string before = icv_module_dir();
    errno = 0;
    EXPECT_EQ(icv_set_module_dir("mods"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(std::string(icv_module_dir()), before);
    fs::current_path(start_dir);
    fs::remove_all(top);
}

}  // namespace
