#pragma once
// Fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL) turned into the operating system's
// exception record, EExternalException: Address is the faulting instruction, Code the
// Windows code, Flags 0, and for an access violation Params {0 read / 1 write, address}.
// The handler runs on an alternate stack, so a stack overflow is reported too.
#include <csignal>
#include <cstdint>

#include "platform/Exception.h"

constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;     // 3221225477
constexpr uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;  // 3221225501
constexpr uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr uint32_t EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu;
constexpr uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
constexpr uint32_t EXCEPTION_FLT_UNDERFLOW = 0xC0000093u;
constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;   // 3221225620
constexpr uint32_t EXCEPTION_INT_OVERFLOW = 0xC0000095u;

// Receives the record of a fatal signal. It is expected to end the process (the error
// log writes its report and exits); when it returns, the signal's default action ends
// the process. A second fault while it runs ends the process at once.
using TFatalSignalReport = void (*)(const EExternalException& E);
void SetFatalSignalReport(TFatalSignalReport Report);
TFatalSignalReport GetFatalSignalReport();

// Asked first whenever a fatal signal or SIGABRT arrives, from the handler (on the
// alternate stack, in whichever thread it hit): a fault with a cause of its own ends the
// process there (a display that went away, see SessionEnd.h); otherwise it returns and
// the fault goes on. SIGABRT is never reported: after the filter it ends the process as
// it would have.
using TFatalSignalFilter = void (*)();
void SetFatalSignalFilter(TFatalSignalFilter Filter);

// Installs the handlers and the alternate stack (again after a fault has run them).
void InstallFatalSignalHandlers();
// Faults are no longer reported: each ends the process by its default action, after the
// filter, which stays (without one the default actions are simply restored).
void RemoveFatalSignalHandlers();

// A write past the file-size limit (RLIMIT_FSIZE, "ulimit -f") then fails with EFBIG
// like a write to a full disk, instead of SIGXFSZ ending the process in the middle of it.
void IgnoreFileSizeLimitSignal();
// A write to a connection whose other end has gone (the X server's, once it has ended)
// then fails with EPIPE, which the connection takes for its end, instead of SIGPIPE
// ending the process in the middle of it. A program started from here has the signal
// back as usual.
void IgnoreBrokenPipeSignal();

// The record for a signal, as the handler builds it: Signal and SiCode from siginfo,
// Pc the instruction address, FaultAddress si_addr, Write whether the faulting access
// was a write. The message is the class library's text for the kind of fault, such as
// "Access violation at address 0040A1B2. Write of address 00000000".
EExternalException MakeSignalException(int Signal, int SiCode, uint64_t Pc,
                                       uint64_t FaultAddress, bool Write);
