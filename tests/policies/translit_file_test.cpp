// What lies at the transliteration library's path: only a regular file the
// loader accepts is loaded, and nothing there can make an open wait. The
// library beside the module file comes first, also when the module file has
// been moved elsewhere; the path serves where nothing is there.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "module_file.h"

namespace policies {
namespace {

const std::string kGa = "\xB0\xA1";  // U+AC00, transliterated "ga" by the test library

const ModuleFile &unsafe_module() {
    static const ModuleFile m(POLICIES_MODULE_UNSAFE);
    return m;
}

void copy_file(const char *from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    ASSERT_TRUE(in && out) << from << " -> " << to;
}

void clear(const char *path) {
    unlink(path);
    rmdir(path);
}

struct PathCase {
    const char *name;
    void (*make)(const char *path);
    bool loads;
};

// A library that loads ends the run, so that the case after it starts
// from a path the process has not loaded anything from.
TEST(TranslitFile, OnlyARegularLibraryIsLoaded) {
    const PathCase cases[] = {
        {"FIFO", [](const char *p) { ASSERT_EQ(mkfifo(p, 0600), 0); }, false},
        {"symbolic link to a FIFO",
         [](const char *p) {
             const std::string fifo = std::string(p) + ".fifo";
             unlink(fifo.c_str());
             ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
             ASSERT_EQ(symlink(fifo.c_str(), p), 0);
         },
         false},
        {"directory", [](const char *p) { ASSERT_EQ(mkdir(p, 0700), 0); }, false},
        {"text file", [](const char *p) { std::ofstream(p) << "not a shared object\n"; }, false},
        {"library", [](const char *p) { copy_file(POLICIES_TRANSLIT_LIBRARY, p); }, true},
    };
    const char *path = POLICIES_UNSAFE_LIBRARY;
    mkdir(std::string(path).substr(0, std::string(path).rfind('/')).c_str(), 0700);
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.name);
        clear(path);
        c.make(path);
        alarm(30);  // an open that waits on the path ends the binary instead of the run
        {
            Handle h(unsafe_module(), TRANSLIT_NON_ID);
            ASSERT_TRUE(h.open());
            EXPECT_EQ(h.state().translit_lib != nullptr, c.loads);
            EXPECT_EQ(convert(h, kGa, 16).out, c.loads ? ucs2("ga") : ucs2("?"));
        }
        alarm(0);
    }
    clear(path);
    unlink((std::string(path) + ".fifo").c_str());
}

// Two libraries one after the other: the second is loaded through a
// descriptor of the number the first was loaded through, and must still be
// the second.
TEST(TranslitFile, EachModuleGetsItsOwnLibrary) {
    Handle first(translit_module(), TRANSLIT_NON_ID);
    ASSERT_TRUE(first.open());
    ASSERT_NE(first.state().translit_fn, nullptr);
    Handle second(nosym_module(), TRANSLIT_NON_ID);
    ASSERT_TRUE(second.open());
    EXPECT_NE(second.state().translit_lib, nullptr);
    EXPECT_NE(second.state().translit_lib, first.state().translit_lib);
    EXPECT_EQ(second.state().translit_fn, nullptr);
    EXPECT_TRUE(library_loaded(POLICIES_NOSYM_LIBRARY));
}

size_t open_descriptors() {
    size_t n = 0;
    DIR *d = opendir("/proc/self/fd");
    while (d != nullptr && readdir(d) != nullptr) ++n;
    if (d != nullptr) closedir(d);
    return n;
}

// The descriptors a load opens to tell one file from another (the second
// module's library is found through the stale-name path) are all closed.
TEST(TranslitFile, LoadingLeavesNoDescriptorOpen) {
    const size_t before = open_descriptors();
    for (int round = 0; round < 10; ++round) {
        Handle first(translit_module(), TRANSLIT_NON_ID);
        Handle second(nosym_module(), TRANSLIT_NON_ID);
        ASSERT_TRUE(first.open() && second.open());
    }
    EXPECT_EQ(open_descriptors(), before);
}

void expect_library_beside(const ModuleFile &m, const std::string &library) {
    {
        Handle h(m, TRANSLIT_NON_ID);
        ASSERT_TRUE(h.open());
        EXPECT_NE(h.state().translit_fn, nullptr);
        EXPECT_TRUE(library_loaded(library.c_str()));
        EXPECT_EQ(convert(h, kGa, 16).out, ucs2("ga"));
    }
    EXPECT_FALSE(library_loaded(library.c_str()));
}

// A module file and a library as translit.so beside it (none where library
// is null), copied into a directory of their own, which goes with the copy.
struct InstalledCopy {
    InstalledCopy(const char *module, const char *library) {
        char tmpl[] = "/tmp/icv-installed-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        module_path = dir + "/module.so";
        library_path = dir + "/translit.so";
        copy_file(module, module_path);
        if (library != nullptr) copy_file(library, library_path);
    }
    ~InstalledCopy() {
        clear(library_path.c_str());
        unlink(module_path.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, module_path, library_path;
};

TEST(TranslitFile, LibraryBesideTheModuleWhenThePathIsEmpty) {
    ASSERT_FALSE(library_loaded(POLICIES_MISSING_LIBRARY));
    static const ModuleFile built(POLICIES_MODULE_BESIDE);
    expect_library_beside(built, POLICIES_BESIDE_LIBRARY);

    // The same module file and library moved to a directory of their own.
    const InstalledCopy copy(POLICIES_MODULE_BESIDE, POLICIES_TRANSLIT_LIBRARY);
    static const ModuleFile moved(copy.module_path.c_str());
    expect_library_beside(moved, copy.library_path);
}

// A module whose build names a transliterating library, installed
// elsewhere with something of its own as translit.so: what lies there is
// used or refused, and the configured library never stands in for it (only
// an empty place lets that one in).
TEST(TranslitFile, TheLibraryBesideTheModuleComesBeforeTheConfiguredOne) {
    const PathCase cases[] = {
        {"library without the function",
         [](const char *p) { copy_file(POLICIES_NOSYM_LIBRARY, p); }, true},
        {"text file", [](const char *p) { std::ofstream(p) << "not a shared object\n"; }, false},
        {"directory", [](const char *p) { ASSERT_EQ(mkdir(p, 0700), 0); }, false},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.name);
        const InstalledCopy copy(POLICIES_MODULE_TRANSLIT, nullptr);
        c.make(copy.library_path.c_str());
        const ModuleFile installed(copy.module_path.c_str());
        Handle h(installed, TRANSLIT_NON_ID);
        ASSERT_TRUE(h.open());
        EXPECT_EQ(library_loaded(copy.library_path.c_str()), c.loads);
        EXPECT_FALSE(library_loaded(POLICIES_TRANSLIT_LIBRARY));
        EXPECT_EQ(h.state().translit_fn, nullptr);
        EXPECT_EQ(convert(h, kGa, 16).out, ucs2("?"));
    }
}

// A library put in place after a handle asked and found none: a request
// that keeps transliteration on does not look again (the loader is asked
// when the handle first asks); turning it off and on again does.
TEST(TranslitFile, ALibraryThatAppearsLaterIsLoadedWhenTheHandleAsksAgain) {
    const InstalledCopy copy(POLICIES_MODULE_MISSING, nullptr);
    const ModuleFile installed(copy.module_path.c_str());
    Handle h(installed, TRANSLIT_NON_ID);
    ASSERT_TRUE(h.open());
    EXPECT_EQ(h.state().translit_lib, nullptr);
    copy_file(POLICIES_TRANSLIT_LIBRARY, copy.library_path);
    auto control = [&](int request, int value) {
        return installed.iconvctl(h.cd(), request, &value);
    };
    EXPECT_EQ(control(CTL_SET_FLAGS, TRANSLIT_NON_ID | HEX_ILLEGAL), 0);
    EXPECT_EQ(control(CTL_SET_TRANSLIT, 1), 0);
    EXPECT_FALSE(library_loaded(copy.library_path.c_str()));
    EXPECT_EQ(convert(h, kGa, 16).out, ucs2("?"));
    EXPECT_EQ(control(CTL_SET_TRANSLIT, 0), 0);
    EXPECT_EQ(control(CTL_SET_TRANSLIT, 1), 0);
    EXPECT_TRUE(library_loaded(copy.library_path.c_str()));
    EXPECT_EQ(convert(h, kGa, 16).out, ucs2("ga"));
}

TEST(TranslitFile, NoLibraryBesideAModuleLoadedByARelativeName) {
    // The module loaded by a name relative to the working directory, which
    // then changes to one where that name leads to another library.
    char dir[] = "/tmp/icv-relative-XXXXXX";
    char elsewhere[] = "/tmp/icv-elsewhere-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_NE(mkdtemp(elsewhere), nullptr);
    const std::string base = std::string(dir).substr(5);  // below /tmp
    const std::string module_path = std::string(dir) + "/module.so";
    copy_file(POLICIES_MODULE_BESIDE, module_path);
    const std::string planted_dir = std::string(elsewhere) + "/" + base;
    const std::string planted = planted_dir + "/translit.so";
    ASSERT_EQ(mkdir(planted_dir.c_str(), 0700), 0);
    copy_file(POLICIES_TRANSLIT_LIBRARY, planted);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir("/tmp"), 0);
    {
        const ModuleFile relative((base + "/module.so").c_str());
        ASSERT_EQ(chdir(elsewhere), 0);
        Handle h(relative, TRANSLIT_NON_ID);
        ASSERT_TRUE(h.open());
        EXPECT_EQ(h.state().translit_lib, nullptr);
        EXPECT_FALSE(library_loaded(planted.c_str()));
        EXPECT_EQ(convert(h, kGa, 16).out, ucs2("?"));
    }
    ASSERT_EQ(chdir(cwd), 0);
    unlink(planted.c_str());
    rmdir(planted_dir.c_str());
    rmdir(elsewhere);
    unlink(module_path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace policies
