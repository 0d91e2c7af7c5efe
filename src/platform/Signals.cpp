/*
 * Routes fatal signals through one handler, which lets the filter act first, then builds an
 * exception record from the signal's details and passes it to the report. When the report returns,
 * or there is none, the signal is raised again under its default action, so the interrupted code
 * does not simply carry on. The callbacks and the two flags are globals shared between the handler
 * and the functions that install and remove it. A callback may be set before or after the handlers
 * are installed, since the handler reads the pointer when the signal arrives.
 */
#include "platform/Signals.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Only filtered, never reported.
constexpr int FilteredSignals[] = {SIGABRT};
// Big enough for the report (file writing, formatting, a message box).
constexpr size_t AltStackSize = 1 << 20;

TFatalSignalReport gReport = nullptr;
TFatalSignalFilter gFilter = nullptr;
void* gAltStack = nullptr;
volatile sig_atomic_t gInHandler = 0;
volatile sig_atomic_t gReporting = 0;

std::string Hex8(uint64_t v)
{
    // Eight digits is a minimum width: 0x40A1B2 becomes 0040A1B2, while a longer 64-bit address
    // keeps all its digits.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(v));
    return buf;
}

uint32_t FpeCode(int SiCode)
{
    switch (SiCode) {
    case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
    case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
    case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
    case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
    case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
    case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
    case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
    default: return EXCEPTION_INT_DIVIDE_BY_ZERO;
    }
}

void Handler(int Signal, siginfo_t* Info, void* Context)
{
    // SA_RESETHAND already restored the default action, so a fault inside the report
    // ends the process instead of looping.
    if (gInHandler) {
        // The signal being handled is blocked until the handler returns, so the raised one stays
        // pending and takes effect on return.
        raise(Signal);
        return;
    }
    gInHandler = 1;
    // Runs with gInHandler already set, so a fault inside the filter takes the short way out above
    // instead of asking the filter again.
    if (gFilter)
        gFilter();
    // gReporting is 0 here when RemoveFatalSignalHandlers left the handlers installed for the
    // filter's sake.
    if (Signal == SIGABRT || !gReporting) {
        signal(Signal, SIG_DFL);
        raise(Signal);
        return;
    }
    uint64_t pc = 0;
    bool write = false;
#if defined(__x86_64__)
    if (Context) {
        const auto* uc = static_cast<const ucontext_t*>(Context);
        pc = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
        // Page-fault error code: bit 1 is set for a write access.
        write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    }
#elif defined(__aarch64__)
    if (Context)
        pc = static_cast<const ucontext_t*>(Context)->uc_mcontext.pc;
#else
    (void)Context;
#endif
    const uint64_t address = reinterpret_cast<uint64_t>(Info ? Info->si_addr : nullptr);
    if (gReport)
        gReport(MakeSignalException(Signal, Info ? Info->si_code : 0, pc, address, write));
    // The report did not end the process: let the signal do it.
    signal(Signal, SIG_DFL);
    raise(Signal);
}

}  // namespace

void SetFatalSignalReport(TFatalSignalReport Report)
{
    gReport = Report;
}

TFatalSignalReport GetFatalSignalReport()
{
    return gReport;
}

void SetFatalSignalFilter(TFatalSignalFilter Filter)
{
    gFilter = Filter;
}

void InstallFatalSignalHandlers()
{
    // Mapped once and kept, so a later install reuses it. If the mapping fails the handlers are
    // still installed and run on the ordinary stack.
    if (!gAltStack) {
        void* mem = mmap(nullptr, AltStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem != MAP_FAILED)
            gAltStack = mem;
    }
    if (gAltStack) {
        stack_t ss{};
        ss.ss_sp = gAltStack;
        ss.ss_size = AltStackSize;
        // The alternate stack belongs to the calling thread only; other threads do not inherit it.
        sigaltstack(&ss, nullptr);
    }
    // SA_RESETHAND drops a handler once it has run, so installing again must also clear this flag,
    // or the next fault would skip the filter and the report.
    gInHandler = 0;
    gReporting = 1;
    struct sigaction sa {};
    sa.sa_sigaction = Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : FatalSignals)
        sigaction(s, &sa, nullptr);
    for (int s : FilteredSignals)
        sigaction(s, &sa, nullptr);
}

void RemoveFatalSignalHandlers()
{
    // Cleared first: with a filter set this flag alone stops the reports, and the handlers stay in
    // place.
    gReporting = 0;
    if (gFilter)
        return;
    for (int s : FatalSignals)
        signal(s, SIG_DFL);
    for (int s : FilteredSignals)
        signal(s, SIG_DFL);
}

void IgnoreFileSizeLimitSignal() { signal(SIGXFSZ, SIG_IGN); }

void IgnoreBrokenPipeSignal()
{
    // A handler, not SIG_IGN: an ignored signal would stay ignored across exec.
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

EExternalException MakeSignalException(int Signal, int SiCode, uint64_t Pc,
                                       uint64_t FaultAddress, bool Write)
{
    switch (Signal) {
    case SIGSEGV:
    case SIGBUS:
        return EExternalException("Access violation at address " + Hex8(Pc) + ". " +
                                      (Write ? "Write" : "Read") + " of address " +
                                      Hex8(FaultAddress),
                                  Pc, EXCEPTION_ACCESS_VIOLATION, 0,
                                  {Write ? 1u : 0u, FaultAddress});
    case SIGFPE: {
        // Floating-point kinds share one text, so only the record's code tells an overflow from an
        // underflow.
        const uint32_t code = FpeCode(SiCode);
        std::string text = code == EXCEPTION_INT_DIVIDE_BY_ZERO ? "Division by zero"
                           : code == EXCEPTION_INT_OVERFLOW     ? "Integer overflow"
                                                                : "Floating point exception";
        return EExternalException(text, Pc, code, 0, {});
    }
    case SIGILL:
        return EExternalException("External exception " + Hex8(EXCEPTION_ILLEGAL_INSTRUCTION), Pc,
                                  EXCEPTION_ILLEGAL_INSTRUCTION, 0, {});
    default:
        return EExternalException("External exception", Pc, 0, 0, {});
    }
}
