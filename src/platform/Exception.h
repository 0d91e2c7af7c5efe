#pragma once
// The program's exception family: every failure is an Exception carrying its message
// text, as the class library's exceptions do.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    std::string FMessage;
};

#define SSKVS3_EXCEPTION(Name, Base)                                                     \
    class Name : public Base {                                                           \
    public:                                                                              \
        using Base::Base;                                                                \
        const char* ClassName() const noexcept override { return #Name; }                \
    }

SSKVS3_EXCEPTION(EStreamError, Exception);
SSKVS3_EXCEPTION(EReadError, EStreamError);
SSKVS3_EXCEPTION(EWriteError, EStreamError);
SSKVS3_EXCEPTION(EFOpenError, EStreamError);
SSKVS3_EXCEPTION(EFCreateError, EStreamError);
SSKVS3_EXCEPTION(EConvertError, Exception);
SSKVS3_EXCEPTION(EListError, Exception);
SSKVS3_EXCEPTION(EOutOfMemory, Exception);

// An operating-system exception: here a fatal signal turned into the system's
// exception record (address, code, flags and parameters).
class EExternalException : public Exception {
public:
    EExternalException(std::string message, uint64_t address, uint32_t code, uint32_t flags,
                       std::vector<uint64_t> params)
        : Exception(std::move(message)), Address(address), Code(code), Flags(flags),
          Params(std::move(params)) {}
    const char* ClassName() const noexcept override { return "EExternalException"; }

    uint64_t Address;
    uint32_t Code;
    uint32_t Flags;
    std::vector<uint64_t> Params;
};
