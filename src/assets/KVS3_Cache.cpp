/*
 * Keeps payloads in cache files: a fixed header with two markers and the age and size the caller
 * passes as a stamp, followed by the payload as one gzip member. Both ways of saving write this
 * layout through PackStream. LoadCacheFile compares the header with the caller's stamp before it
 * lets UnpackStream decode anything. SaveCacheFile throws when it fails, SaveCacheFileOrWarn turns
 * failures into warnings, and loading treats a damaged file as a miss.
 */
#include "assets/KVS3_Cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <zlib.h>

#include "foundation/KVS3_Helpers.h"

namespace {

// Loading demands both markers, so changing either one turns all files written before into misses.
constexpr uint32_t CacheMarker1 = 2;
constexpr uint32_t CacheMarker2 = 0;
constexpr size_t ChunkSize = 65536;

// Lowest byte first whatever the machine's byte order: 0x0102 in 4 bytes is appended as 02 01 00
// 00.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetLE(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    // Starts at the highest byte, so 02 01 00 00 gives back 0x0102.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

// Reads from the source's current position to its end and writes at the target's current position,
// so a header already written stays in front.
void PackStream(TStream& source, TStream& target)
{
    z_stream z {};
    // 15 window bits + 16: zlib frames the member; deflateSetHeader pins the header to
    // mtime 0, no name and operating system 0.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EZCompressionError("deflateInit2 failed");
    // zlib keeps the pointer to this struct, so it must live until deflate has written the gzip
    // header.
    gz_header header {};
    header.os = 0;
    deflateSetHeader(&z, &header);

    std::vector<uint8_t> in(ChunkSize), out(ChunkSize);
    int flush = Z_NO_FLUSH;
    try {
        do {
            const size_t got = source.Read(in.data(), in.size());
            // An empty read marks the end of the source; Z_FINISH then flushes what deflate still
            // holds and adds the trailer. An empty source therefore still gives a complete member.
            flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(got);
            // A completely filled output buffer may mean more is waiting, so deflate runs again
            // until it leaves room.
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                const int rc = deflate(&z, flush);
                if (rc == Z_STREAM_ERROR)
                    throw EZCompressionError("deflate failed");
                target.WriteBuffer(out.data(), out.size() - z.avail_out);
            } while (z.avail_out == 0);
        } while (flush != Z_FINISH);
    } catch (...) {
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
}

// Takes the source over: the caller's pointer is null afterwards, even when this throws. Decoding
// starts at the source's current position, and the result is rewound to 0.
std::unique_ptr<TMemoryStream> UnpackStream(std::unique_ptr<TStream>& source, int64_t maxBytes)
{
    std::unique_ptr<TStream> src = std::move(source);
    z_stream z {};
    // 15 + 16: a gzip member only; zlib checks the trailer's CRC-32 and length.
    if (!src || inflateInit2(&z, 15 + 16) != Z_OK)
        throw EZDecompressionError("Invalid gzip data");
    auto result = std::make_unique<TMemoryStream>();
    std::vector<uint8_t>& data = result->Data();
    std::vector<uint8_t> in(ChunkSize), out(ChunkSize);
    int rc = Z_OK;
    try {
        do {
            const size_t got = src->Read(in.data(), in.size());
            if (got == 0)
                break;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(got);
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                rc = inflate(&z, Z_NO_FLUSH);
                if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
                    throw EZDecompressionError(std::string("Gzip data error: ") + (z.msg ? z.msg : "invalid data"));
                const size_t decoded = out.size() - z.avail_out;
                // Tested before the bytes are added, so the result never exceeds the limit: with
                // maxBytes 100, 90 held and 20 decoded throws. A negative limit counts as 0
                // instead of wrapping to a huge unsigned value.
                if (data.size() + decoded > static_cast<uint64_t>(std::max<int64_t>(maxBytes, 0)))
                    throw EZDecompressionError("Gzip data is larger than expected");
                data.insert(data.end(), out.data(), out.data() + decoded);
            } while (z.avail_out == 0 && rc != Z_STREAM_END);
        } while (rc != Z_STREAM_END);
        // Reached without Z_STREAM_END when the input ran out first, which includes an empty
        // source.
        if (rc != Z_STREAM_END)
            throw EZDecompressionError("Gzip data is cut short");
    } catch (...) {
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
    result->SetPosition(0);
    return result;
}

void SaveCacheFile(const std::string& fileName, int32_t fileAge, int64_t fileSize, TStream& payload)
{
    const std::filesystem::path parent = std::filesystem::path(fileName).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            throw EFCreateError("Cannot create folder \"" + parent.string() + "\": " + ec.message());
    }
    // The member is built in memory first, then the whole file goes out in one piece.
    TMemoryStream file;
    std::vector<uint8_t> header;
    PutLE(header, CacheMarker1, 4);
    PutLE(header, CacheMarker2, 4);
    // A negative age keeps its bit pattern: -1 is stored as FF FF FF FF and cast back on loading.
    PutLE(header, static_cast<uint32_t>(fileAge), 4);
    PutLE(header, static_cast<uint64_t>(fileSize), 8);
    file.WriteBuffer(header.data(), header.size());
    payload.SetPosition(0);
    PackStream(payload, file);
    // Opened only after packing has succeeded, so an exception from PackStream leaves an earlier
    // cache file untouched.
    TFileStream out(fileName, fmCreate);
    out.WriteBuffer(file.Memory(), static_cast<size_t>(file.Size()));
}

void SaveCacheFile(const std::string& fileName, const TCacheStamp& stamp, TStream& payload)
{
    SaveCacheFile(fileName, stamp.FileAge, stamp.FileSize, payload);
}

void SaveCacheFileOrWarn(const std::string& fileName, const TCacheStamp& stamp, TStream& payload)
{
    if (!MakeFoldersForOrWarn(fileName))
        return;
    // A cache the program cannot write costs this line and nothing else: it must never
    // become an error of its own, nor take what the error report needs.
    try {
        WriteFileOrWarn(fileName, [&](TStream& file) {
            // Field order and widths must stay the same as in SaveCacheFile, because LoadCacheFile
            // reads the files of both.
            file.WriteValue<uint32_t>(CacheMarker1);
            file.WriteValue<uint32_t>(CacheMarker2);
            file.WriteValue<int32_t>(stamp.FileAge);
            file.WriteValue<int64_t>(stamp.FileSize);
            payload.SetPosition(0);
            PackStream(payload, file);
        });
    } catch (const std::exception& e) {
        WarnNotWritten(fileName, e.what());
    }
}

// On true, stream holds the payload at position 0; on false it is null, whatever it held before.
bool LoadCacheFile(const std::string& fileName, int32_t fileAge, int64_t fileSize,
                   std::unique_ptr<TMemoryStream>& stream, int64_t maxPayload)
{
    stream.reset();
    struct stat st {};
    // A missing file is an ordinary miss, and folders or pipes are turned away before an open that
    // could block.
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    try {
        std::unique_ptr<TStream> file = std::make_unique<TFileStream>(fileName, fmOpenRead);
        uint8_t header[CacheHeaderSize];
        if (file->Read(header, sizeof header) != sizeof header)
            return false;  // shorter than the header: not a cache file
        if (GetLE(header, 4) != CacheMarker1 || GetLE(header + 4, 4) != CacheMarker2)
            return false;
        // The stamp must match exactly; an older age is as much a miss as a newer one.
        if (static_cast<int32_t>(GetLE(header + 8, 4)) != fileAge ||
            static_cast<int64_t>(GetLE(header + 12, 8)) != fileSize)
            return false;
        // The header read has left the file at the gzip member, so CacheHeaderSize must equal the
        // bytes saved ahead of it: 4 + 4 + 4 + 8 = 20.
        stream = UnpackStream(file, maxPayload);
        return true;
    } catch (const Exception&) {
        // Damaged or unreadable: a miss, which the caller rebuilds and writes anew.
    } catch (const std::bad_alloc&) {
    }
    stream.reset();
    return false;
}

bool LoadCacheFile(const std::string& fileName, const TCacheStamp& stamp, std::unique_ptr<TMemoryStream>& stream,
                   int64_t maxPayload)
{
    return LoadCacheFile(fileName, stamp.FileAge, stamp.FileSize, stream, maxPayload);
}
