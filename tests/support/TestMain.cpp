// The main of every test executable: GoogleTest, with the program's arguments kept so
// that tests needing a Qt application object can make one.
#include <QApplication>
#include <dlfcn.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "support/TestSupport.h"

namespace {
int gArgc = 0;
char** gArgv = nullptr;
std::unique_ptr<QApplication> gApp;
}  // namespace

namespace testsupport {
QApplication& EnsureApplication()
{
    if (!gApp) {
        if (QApplication* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
            return *existing;
        gApp = std::make_unique<QApplication>(gArgc, gArgv);
    }
    return *gApp;
}
}  // namespace testsupport

int main(int argc, char** argv)
{
#if defined(__SANITIZE_ADDRESS__)
    // Keep Mesa's driver loaded to the end, so the leak checker can name what it keeps
    // and the suppressions for it apply.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
#endif
    setenv("SSKVS3_UNATTENDED", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    ::testing::InitGoogleTest(&argc, argv);
    gArgc = argc;
    gArgv = argv;
    const int rc = RUN_ALL_TESTS();
    gApp.reset();
    return rc;
}
