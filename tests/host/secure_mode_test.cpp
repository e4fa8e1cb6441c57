// A privileged program refuses a module directory chosen by its caller.
// The probe runs once as it is and once as a set-user-ID root copy started
// by an unprivileged user, both asked to use a directory that user planted.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

using report = std::map<std::string, std::string>;

// Runs command with $ICV_MODULE_DIR set to planted; the probe's key=value lines.
report run_probe(const std::string &command, const std::string &planted) {
    setenv("ICV_MODULE_DIR", planted.c_str(), 1);
    report r;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return r;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        const size_t eq = l.find('=');
        if (eq != std::string::npos) r[l.substr(0, eq)] = l.substr(eq + 1);
    }
    r["status"] = std::to_string(pclose(p));
    unsetenv("ICV_MODULE_DIR");
    return r;
}

class SecureMode : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/icv-secure.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        work = tmpl;
        planted = work / "planted";
        fs::create_directory(planted);
        // The unprivileged user must reach the copy of the probe.
        fs::permissions(work, fs::perms(0755));
    }
    void TearDown() override { fs::remove_all(work); }

    fs::path work, planted;
};

TEST_F(SecureMode, AnOrdinaryProgramUsesTheDirectoryItIsGiven) {
    report r = run_probe(std::string(SECURE_PROBE) + " " + planted.string(), planted);
    EXPECT_EQ(r["status"], "0");
    EXPECT_EQ(r["secure"], "0");
    EXPECT_EQ(r["set"], "0");
    EXPECT_EQ(r["dir"], planted.string());
    EXPECT_EQ(r["reset"], "0");
    EXPECT_EQ(r["dir_after_reset"], planted.string());  // the environment, next in order
    EXPECT_NE(r["open"].find("no module for CP949 to UCS-2LE in " + planted.string()),
              std::string::npos)
        << r["open"];
}

TEST_F(SecureMode, ASetUserIdProgramRefusesTheCallersDirectory) {
    if (geteuid() != 0) GTEST_SKIP() << "making a set-user-ID root copy needs root";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is missing";
    struct statvfs vfs;
    ASSERT_EQ(statvfs(work.c_str(), &vfs), 0);
    if (vfs.f_flag & ST_NOSUID) GTEST_SKIP() << work << " is on a nosuid filesystem";

    // The copy in a bin directory beside a lib/icv that the user planted,
    // as a hard link could place it.
    fs::create_directories(work / "bin");
    fs::create_directories(work / "lib" / "icv");
    const fs::path copy = work / "bin" / "probe";
    fs::copy_file(SECURE_PROBE, copy);
    ASSERT_EQ(chown(copy.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
    report r = run_probe("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                             copy.string() + " " + planted.string(),
                         planted);
    ASSERT_EQ(r["status"], "0") << "the probe did not run as user 65534";
    if (r["secure"] != "1")
        GTEST_SKIP() << "the set-user-ID bit is not honoured here (no_new_privs?)";
    EXPECT_EQ(r["euid"], "0");
    EXPECT_EQ(r["set"], "-1");
    EXPECT_EQ(r["errno"], std::to_string(EPERM));
    EXPECT_EQ(r["error"], "module directory " + planted.string() +
                              " refused: the program runs with elevated privilege");
    EXPECT_NE(r["dir"], planted.string());
    EXPECT_EQ(r["reset"], "0");
    EXPECT_NE(r["dir_after_reset"], planted.string());  // the environment is ignored too
    EXPECT_NE(r["dir_after_reset"], (work / "lib" / "icv").string());  // and the program's place
    EXPECT_EQ(r["open"], "ok");  // the default directory still serves
}

}  // namespace
