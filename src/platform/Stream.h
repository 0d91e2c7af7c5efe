#pragma once
// Streams with the class library's semantics: Read returns what it got, ReadBuffer and
// WriteBuffer throw EReadError / EWriteError when fewer bytes move than asked.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Exception.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);
    // Copies count bytes from source (all of it from its start when count is 0).
    int64_t CopyFrom(TStream& source, int64_t count);

    template <typename T> T ReadValue()
    {
        T v{};
        ReadBuffer(&v, sizeof(T));
        return v;
    }
    template <typename T> void WriteValue(const T& v) { WriteBuffer(&v, sizeof(T)); }
};

class TMemoryStream : public TStream {
public:
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }
    std::vector<uint8_t>& Data() { return FData; }
    void Clear();
    // Throws EFOpenError when the file cannot be opened.
    void LoadFromFile(const std::string& fileName);
    void LoadFromStream(TStream& source);
    // Throws EFCreateError when the file cannot be created.
    void SaveToFile(const std::string& fileName) const;
    void SaveToStream(TStream& dest) const;

private:
    std::vector<uint8_t> FData;
    size_t FPosition = 0;
};

// Opens FileName with the open(2) Flags only when it is a regular file, never waiting (a
// FIFO or a device standing where a data file should be would block the program or feed
// it without end). Returns the descriptor (blocking from then on, closed on exec), or -1
// with Reason set to the system's text.
int OpenRegularFile(const std::string& FileName, int Flags, std::string& Reason);

enum TFileMode { fmOpenRead = 0, fmOpenWrite = 1, fmOpenReadWrite = 2, fmCreate = 0xFF00 };

class TFileStream : public TStream {
public:
    // fmCreate creates or truncates; the open modes need an existing file. Only regular
    // files are opened (a folder, FIFO or device throws, and opening never waits).
    TFileStream(const std::string& fileName, int mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    const std::string& FileName() const { return FFileName; }

private:
    std::FILE* FFile = nullptr;
    std::string FFileName;
};
