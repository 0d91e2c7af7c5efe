/*
 * Implements byte streams over memory and over files, with the shared helpers of the base written
 * in terms of Read, Write and Seek. Read and Write may return a short count, while ReadBuffer and
 * WriteBuffer turn that into an exception, and the copying and loading code relies on them for
 * this. The memory stream keeps a vector and a position that may lie past its end. The file stream
 * wraps a stdio file, opened only after the descriptor has proved to be a regular file.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t TStream::Size()
{
    // Measured by seeking to the end and back, so the stream must be seekable; the position is
    // restored before returning.
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, size_t count)
{
    // A zero count skips the call, so an empty vector's data pointer, which may be null, is never
    // passed on.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // Zero means the whole source from its start; any other count copies from the source's current
    // position. An empty source then leaves nothing to copy and 0 is returned.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t total = count;
    // Copies in pieces of at most 61440 bytes: a count of 100000 goes as 61440 and then 38560.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 61440)));
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(buf.size())));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        count -= static_cast<int64_t>(n);
    }
    return total;
}

size_t TMemoryStream::Read(void* buffer, size_t count)
{
    // The position can be beyond the end after a Seek; without this check the unsigned subtraction
    // below would wrap.
    if (FPosition >= FData.size())
        return 0;
    const size_t n = std::min(count, FData.size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count)
{
    if (count == 0)
        return 0;
    // Grows only when the write passes the end, and resize fills any gap with zeros: with 4 bytes
    // held and position 6, writing 2 bytes gives size 8 with bytes 4 and 5 zero.
    if (FPosition + count > FData.size())
        FData.resize(FPosition + count);
    std::memcpy(FData.data() + FPosition, buffer, count);
    FPosition += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = static_cast<int64_t>(FPosition);
    else if (origin == TSeekOrigin::soEnd)
        base = static_cast<int64_t>(FData.size());
    const int64_t target = base + offset;
    // Clamped at zero but not at the end; seeking past the end changes no data until something is
    // written there.
    FPosition = target < 0 ? 0 : static_cast<size_t>(target);
    return static_cast<int64_t>(FPosition);
}

void TMemoryStream::SetSize(int64_t newSize)
{
    FData.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
    FPosition = std::min(FPosition, FData.size());
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    // Rewinds the source, so its whole content replaces this stream's data wherever it stood
    // before.
    source.SetPosition(0);
    const int64_t size = source.Size();
    FData.resize(static_cast<size_t>(size));
    FPosition = 0;
    source.ReadBuffer(FData.data(), FData.size());
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TMemoryStream::SaveToStream(TStream& dest) const
{
    dest.WriteBuffer(FData.data(), FData.size());
}

int OpenRegularFile(const std::string& fileName, int flags, std::string& reason)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, which the type check below
    // then refuses.
    const int fd = ::open(fileName.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
        ::close(fd);
        return -1;
    }
    // Regular files never block; plain blocking reads and writes from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

TFileStream::TFileStream(const std::string& fileName, int mode) : FFileName(fileName)
{
    const bool create = mode == fmCreate;
    // fmCreate is compared whole, the other modes by their low two bits. Write-only requests also
    // open for reading, because the "r+b" used below needs a descriptor open both ways.
    const bool write = create || (mode & 3) == fmOpenWrite || (mode & 3) == fmOpenReadWrite;
    std::string reason;
    // fmCreate truncates only once the file is known to be a regular one.
    const int fd = OpenRegularFile(fileName, write ? (O_RDWR | (create ? O_CREAT : 0)) : O_RDONLY,
                                   reason);
    if (fd >= 0 && create && ::ftruncate(fd, 0) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
    } else if (fd >= 0) {
        // On success the FILE owns the descriptor and fclose closes it; on failure the descriptor
        // is still ours to close.
        FFile = ::fdopen(fd, write ? "r+b" : "rb");
        if (!FFile) {
            reason = std::strerror(errno);
            ::close(fd);
        }
    }
    // Every failure above arrives here with its reason set. The destructor does not run when a
    // constructor throws, so the descriptor has to be closed by then.
    if (!FFile) {
        if (create)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
    }
}

TFileStream::~TFileStream()
{
    if (FFile)
        std::fclose(FFile);
}

size_t TFileStream::Read(void* buffer, size_t count)
{
    return std::fread(buffer, 1, count, FFile);
}

size_t TFileStream::Write(const void* buffer, size_t count)
{
    return std::fwrite(buffer, 1, count, FFile);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    if (std::fseek(FFile, offset, whence) != 0)
        return -1;
    return std::ftell(FFile);
}

void TFileStream::SetSize(int64_t newSize)
{
    // Buffered writes must reach the file before its length changes, or a later flush could write
    // them past the new end.
    std::fflush(FFile);
    if (ftruncate(fileno(FFile), newSize) != 0)
        throw EWriteError("Stream write error");
}
