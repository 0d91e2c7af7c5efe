/*
 * Keeps the program's arguments and reads the start mode from the first of them.
 * SetProgramArguments has to run before the ParseCommandLine without parameters, which works on
 * the kept list. StartMode and PreviewParent are written only when a switch is recognised and
 * otherwise keep their values.
 */
#include "foundation/KVS3_CommandLine.h"

#include "platform/Exception.h"

uint8_t StartMode = 0;
uint32_t PreviewParent = 0;

namespace {
std::vector<std::string> gArguments;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

void SetProgramArguments(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    gArguments = std::move(args);
}

void SetProgramArguments(std::vector<std::string> Args) { gArguments = std::move(Args); }

const std::vector<std::string>& ProgramArguments() { return gArguments; }

int32_t StrToInt(const std::string& S)
{
    const auto fail = [&S]() -> int32_t {
        throw EConvertError("'" + S + "' is not a valid integer value");
    };
    size_t i = 0;
    bool negative = false;
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) {
        negative = S[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < S.size() && S[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Catches the empty text, a lone sign and a bare "$" or "0x".
    if (i >= S.size()) return fail();
    uint64_t value = 0;
    for (; i < S.size(); ++i) {
        const int d = HexDigit(S[i]);
        if (d < 0 || (!hex && d > 9)) return fail();
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        // Tested after each digit, so value stays within 32 bits and the next multiplication
        // cannot wrap the 64-bit variable.
        if (value > 0xFFFFFFFFull) return fail();
    }
    if (hex) {
        // Hexadecimal texts cover the whole 32 bits, as window handles do.
        const auto bits = static_cast<uint32_t>(value);
        // "$FFFFFFFF" gives -1, and so does "-$1".
        return static_cast<int32_t>(negative ? 0u - bits : bits);
    }
    if (negative) {
        // The negative side reaches one further than the positive; 2147483648 is negated in 64
        // bits because it does not fit an int32_t.
        if (value > 2147483648ull) return fail();
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 2147483647ull) return fail();
    return static_cast<int32_t>(value);
}

void ParseCommandLine() { ParseCommandLine(gArguments); }

void ParseCommandLine(const std::vector<std::string>& Args)
{
    if (Args.empty()) return;
    std::string sw = Args[0];
    for (char& c : sw)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Only one leading sign is dropped: "-p", "/P" and "p" all become "P", while "--p" leaves "-P"
    // and matches nothing.
    if (!sw.empty() && (sw[0] == '-' || sw[0] == '/')) sw.erase(0, 1);
    if (sw == "P") {
        StartMode = 1;
        if (Args.size() == 2) {
            try {
                // The cast back restores the bits of a high id: "0x80000001" comes out of StrToInt
                // negative and is 0x80000001 again here.
                PreviewParent = static_cast<uint32_t>(StrToInt(Args[1]));
            } catch (const EConvertError&) {
                PreviewParent = 0;
            }
        }
    } else if (sw == "S") {
        StartMode = 2;
    }
}
