// The application object: exceptions from event handlers, the idle handler and the end
// of the message loop with the main form.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include "platform/Application.h"
#include "platform/Exception.h"
#include "support/PrivateDisplay.h"

namespace {

TApplication* App()
{
    if (testsupport::PrivateDisplay::Get().Name().empty())
        return nullptr;
    return testsupport::PrivateDisplay::Get().App();
}

TEST(ApplicationObject, ExceptionFromATimerReachesTheHandler)
{
    TApplication* app = App();
    if (!app)
        GTEST_SKIP() << "no private X server";
    std::string caught;
    app->OnException = [&](std::exception_ptr E) {
        try {
            std::rethrow_exception(E);
        } catch (const Exception& ex) {
            caught = ex.Message();
        }
        app->Terminate();
    };
    QTimer::singleShot(0, [] { throw EConvertError("'abc' is not a valid integer value"); });
    app->exec();
    app->OnException = nullptr;
    EXPECT_EQ(caught, "'abc' is not a valid integer value");
}

TEST(ApplicationObject, IdleHandlerRunsUntilDoneAndAgainAfterAnEvent)
{
    TApplication* app = App();
    if (!app)
        GTEST_SKIP() << "no private X server";
    int calls = 0;
    int callsWhenDone = -1;
    app->SetOnIdle([&](bool& Done) {
        ++calls;
        Done = calls >= 3;  // three calls back to back, then wait for an event
        if (calls == 3) {
            callsWhenDone = calls;
            QTimer::singleShot(20, [] {});  // the next event
        }
        if (calls == 4) {
            app->SetOnIdle(nullptr);
            app->quit();
        }
    });
    app->exec();
    EXPECT_EQ(callsWhenDone, 3);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(app->HasOnIdle());
}

TEST(ApplicationObject, ClosingTheMainFormEndsRun)
{
    TApplication* app = App();
    if (!app)
        GTEST_SKIP() << "no private X server";
    // Run returns at once for an application an earlier test in this process ended.
    if (app->Terminated())
        GTEST_SKIP() << "the application object was ended by an earlier test";
    QWidget main;
    QWidget other;
    app->CreateForm(&main);
    app->CreateForm(&other);
    EXPECT_EQ(app->MainForm, &main);
    other.show();
    // Tied to the forms: a call left over must not reach them once they are gone.
    QTimer::singleShot(0, &other, [&] { other.close(); });  // not the main form: the loop goes on
    QTimer::singleShot(30, &main, [&] {
        EXPECT_FALSE(app->Terminated());
        main.close();
    });
    app->Run();
    EXPECT_TRUE(app->Terminated());
    app->MainForm = nullptr;
}

}  // namespace
