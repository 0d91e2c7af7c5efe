// Fatal signals become the system's exception record and reach the report function.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Signals.h"

namespace {

// Raises real faults in the child processes of death tests and checks what the report function
// prints, how the child ends, and whether a filter runs before the report. The report ends the
// child with status 3 and the filter may end it with 4, so the exit status tells who acted; death
// by the signal itself means that neither ended it. Handlers, report and filter are set inside the
// child, so nothing carries over to the next test.
void PrintAndExit(const EExternalException& E)
{
    std::fprintf(stderr, "code=%u flags=%u params=%zu", E.Code, E.Flags, E.Params.size());
    for (uint64_t p : E.Params)
        std::fprintf(stderr, " p=%llu", static_cast<unsigned long long>(p));
    std::fprintf(stderr, " addr=%s msg=%s\n", E.Address ? "set" : "zero", E.Message().c_str());
    std::fflush(stderr);
    // _exit runs no atexit handlers and does not flush stdio, hence the explicit flush before it.
    _exit(3);
}

// Both the pointer and what it points to are volatile, so the compiler can neither assume the null
// nor drop the access.
volatile int* volatile gNull = nullptr;
volatile int gZero = 0;

// Without the attribute, UndefinedBehaviorSanitizer could report the access itself ahead of the
// signal.
__attribute__((no_sanitize("undefined"))) void ReadNull() { std::printf("%d", *gNull); }
__attribute__((no_sanitize("undefined"))) void WriteNull() { *gNull = 1; }
__attribute__((no_sanitize("undefined"))) void DivideByZero() { std::printf("%d", 7 / gZero); }
void IllegalInstruction() { __builtin_trap(); }

struct SignalCase {
    const char* Name;
    void (*Fault)();
    const char* Expected;  // regular expression on the report
};

class FatalSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(FatalSignal, ReportsTheWindowsRecord)
{
    const SignalCase& c = GetParam();
    EXPECT_EXIT(
        {
            SetFatalSignalReport(PrintAndExit);
            InstallFatalSignalHandlers();
            c.Fault();
        },
        ::testing::ExitedWithCode(3), c.Expected);
}

// In hexadecimal the codes are C0000005, C0000094 and C000001D. An access violation has two
// parameters, 0 for a read or 1 for a write and then the address; the division has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, FatalSignal,
    ::testing::Values(
        SignalCase{"ReadAccessViolation", ReadNull,
                   "code=3221225477 flags=0 params=2 p=0 p=0 addr=set msg=Access violation at "
                   "address [0-9A-F]{8,}\\. Read of address 00000000"},
        SignalCase{"WriteAccessViolation", WriteNull,
                   "code=3221225477 flags=0 params=2 p=1 p=0 addr=set msg=Access violation at "
                   "address [0-9A-F]{8,}\\. Write of address 00000000"},
        SignalCase{"IntegerDivideByZero", DivideByZero,
                   "code=3221225620 flags=0 params=0 addr=set msg=Division by zero"},
        SignalCase{"IllegalInstruction", IllegalInstruction,
                   "code=3221225501 flags=0 params=0 addr=set"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

#if !defined(__SANITIZE_ADDRESS__)
volatile bool gKeepGoing = true;

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    // The addition after the call prevents a tail call, which would turn the recursion into a
    // loop, and the volatile flag hides that it never ends. Each frame takes over 1 KB.
    return gKeepGoing ? Recurse(depth + 1) + pad[0] : pad[0];
}

TEST(FatalSignalStack, StackOverflowIsReportedFromTheAlternateStack)
{
    // The overflow shows as a write, so p=1; the address is left open because it depends on where
    // the stack ends.
    EXPECT_EXIT(
        {
            SetFatalSignalReport(PrintAndExit);
            InstallFatalSignalHandlers();
            Recurse(0);
        },
        ::testing::ExitedWithCode(3), "code=3221225477 flags=0 params=2 p=1");
}
#endif

TEST(FatalSignalStack, AReportThatReturnsLeavesTheSignalToEndTheProcess)
{
    EXPECT_EXIT(
        {
            SetFatalSignalReport([](const EExternalException&) {});
            InstallFatalSignalHandlers();
            WriteNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

// A fault with a cause of its own (the display gone) ends the process in the filter,
// before any report, for an abort as for the fatal signals; a filter that returns leaves
// the fault to go on: reported, or an abort's own end.
struct FilterCase {
    const char* Name;
    void (*Fault)();
    bool FilterEnds;
};

void Abort() { std::abort(); }

class FatalSignalFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FatalSignalFilter, IsAskedBeforeTheReport)
{
    const FilterCase& c = GetParam();
    // Static, since the filter lambda has no capture and reads it when the fault happens.
    static bool filterEnds;
    filterEnds = c.FilterEnds;
    const auto run = [&c] {
        SetFatalSignalReport(PrintAndExit);
        SetFatalSignalFilter([] {
            std::fprintf(stderr, "filter ");
            std::fflush(stderr);
            if (filterEnds) _exit(4);
        });
        InstallFatalSignalHandlers();
        c.Fault();
    };
    // The anchors require the filter's word to be the whole output, so a report printed after it
    // would fail the case.
    if (c.FilterEnds)
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(4), "^filter $");
    else if (c.Fault == Abort)
        EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGABRT), "^filter $");
    else
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "^filter code=3221225477");
}

INSTANTIATE_TEST_SUITE_P(Cases, FatalSignalFilter,
                         ::testing::Values(FilterCase{"FaultEndedByTheFilter", WriteNull, true},
                                           FilterCase{"AbortEndedByTheFilter", Abort, true},
                                           FilterCase{"FaultReportedAfterTheFilter", WriteNull, false},
                                           FilterCase{"AbortNeverReported", Abort, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

// Once the handlers are removed (the orderly halt), a fault is no longer reported, but
// the filter still has its say.
TEST(FatalSignalHalt, TheFilterStaysWhenTheReportGoes)
{
    // WriteNull would give exit status 3 if the report were still in place; instead the signal
    // itself ends the child.
    EXPECT_EXIT(
        {
            SetFatalSignalReport(PrintAndExit);
            SetFatalSignalFilter([] {
                std::fprintf(stderr, "filter ");
                std::fflush(stderr);
            });
            InstallFatalSignalHandlers();
            RemoveFatalSignalHandlers();
            WriteNull();
        },
        ::testing::KilledBySignal(SIGSEGV), "^filter $");
}

}  // namespace
