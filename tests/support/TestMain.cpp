// The main of every test executable: GoogleTest, plus the one application object of
// the run, made on first use on a virtual X server of the process's own, so that
// windows of tests running in parallel never cover each other's pixels or input.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"

namespace testsupport {
QApplication& EnsureApplication()
{
    if (QApplication* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    if (TApplication* app = PrivateDisplay::Get().App())
        return *app;
    // Only reached when a non-widget application object exists already.
    static int argc = 1;
    static char arg0[] = "sskvs3-tests";
    static char* argv[] = {arg0, nullptr};
    static QApplication fallback(argc, argv);
    return fallback;
}
}  // namespace testsupport

int main(int argc, char** argv)
{
    setenv("SSKVS3_UNATTENDED", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testsupport::PrivateDisplayEnvironment);
    return RUN_ALL_TESTS();
}
