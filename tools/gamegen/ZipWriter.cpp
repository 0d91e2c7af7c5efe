/*
 * Collects folders and items in a libzip archive that reaches the disk when Close runs. AddFile
 * and AddCopies both add the missing folders of a path first, then hand a data source to
 * AddSource, which names the item and sets its time. Sources are read as late as zip_close, so
 * whatever they refer to must live until then: AddFile gives libzip its own buffer, AddCopies
 * keeps an in-memory archive open in FTemplates. Destroying the object without Close drops the
 * pending archive.
 */
#include "ZipWriter.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <zip.h>

#include "foundation/CommonStrings.h"

namespace {
// 19 September 2013, 12:00:00, as an MS-DOS time and date.
constexpr uint16_t kDosTime = 12 << 11;
// Years count from 1980 in the upper bits, then four bits of month and five of day: 33 << 9 is
// 16896, 9 << 5 is 288, and with 19 the sum is 17203.
constexpr uint16_t kDosDate = ((2013 - 1980) << 9) | (9 << 5) | 19;

// The text belongs to the error object, so it is copied into a string before zip_error_fini frees
// it.
std::string ZipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}
// A name goes into the archive byte for byte: one that is UTF-8 gets the format's UTF-8
// flag, any other (Latin-1, say) is stored without it, as the archives of tools that
// write the system's code page are.
zip_flags_t NameEncoding(const std::string& name)
{
    return IsValidUtf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
}
}  // namespace

ZipWriter::ZipWriter(const std::string& path) : FPath(path)
{
    int code = 0;
    FArchive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!FArchive)
        throw std::runtime_error("cannot create " + path + ": " + ZipErrorText(code));
}

ZipWriter::~ZipWriter()
{
    // FArchive is null after Close, whether that succeeded or threw. The archive goes before the
    // templates because its pending sources may still refer to them.
    if (FArchive)
        zip_discard(FArchive);
    for (zip_t* t : FTemplates)
        zip_discard(t);
}

void ZipWriter::SetTime(int64_t index)
{
    if (zip_file_set_dostime(FArchive, static_cast<zip_uint64_t>(index), kDosTime, kDosDate, 0) != 0)
        throw std::runtime_error(FPath + ": " + zip_strerror(FArchive));
}

// Walks the path one slash at a time: "a/b" yields "a/", then "a/b/". A trailing slash changes
// nothing, and an empty folder adds nothing.
void ZipWriter::AddFolder(const std::string& folder)
{
    std::string path;
    size_t start = 0;
    while (start < folder.size()) {
        size_t slash = folder.find('/', start);
        if (slash == std::string::npos)
            slash = folder.size();
        path = folder.substr(0, slash) + "/";
        start = slash + 1;
        // libzip refuses a second entry of the same name, so folders already added are skipped
        // here.
        if (!FFolders.insert(path).second)
            continue;
        const zip_int64_t index = zip_dir_add(FArchive, path.c_str(), NameEncoding(path));
        if (index < 0)
            throw std::runtime_error(FPath + ": " + zip_strerror(FArchive));
        SetTime(index);
    }
}

void ZipWriter::AddFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        AddFolder(name.substr(0, slash));
    // libzip reads the data only when the archive is closed, so it gets its own copy
    // (an empty item needs none: libzip would not free a zero-length buffer).
    void* copy = nullptr;
    if (!bytes.empty()) {
        copy = std::malloc(bytes.size());
        if (!copy)
            throw std::runtime_error("out of memory");
        std::memcpy(copy, bytes.data(), bytes.size());
    }
    // The last argument makes libzip free the buffer with the source. Until the source exists the
    // buffer is still ours, hence the free below.
    zip_source_t* source = zip_source_buffer(FArchive, copy, bytes.size(), copy ? 1 : 0);
    if (!source) {
        std::free(copy);
        throw std::runtime_error(FPath + ": " + zip_strerror(FArchive));
    }
    const zip_int64_t index = AddSource(name, source);
    zip_set_file_compression(FArchive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
}

int64_t ZipWriter::AddSource(const std::string& name, zip_source_t* source)
{
    const zip_int64_t index = zip_file_add(FArchive, name.c_str(), source, NameEncoding(name));
    if (index < 0) {
        // libzip takes over the source when the add succeeds; after a failure it is still the
        // caller's. A name already in the archive fails too, as no overwrite flag is passed.
        zip_source_free(source);
        throw std::runtime_error(FPath + ": " + zip_strerror(FArchive));
    }
    SetTime(index);
    return index;
}

void ZipWriter::AddCopies(const std::vector<std::string>& names, const std::vector<uint8_t>& bytes)
{
    // One archive in memory holding the item deflated; each copy takes its compressed
    // data as it stands.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!memory)
        throw std::runtime_error(FPath + ": " + zip_error_strerror(&error));
    // zip_close releases the reference that the deflated archive holds. This extra one keeps the
    // finished bytes in memory, and the reader opened below takes it over.
    zip_source_keep(memory);
    zip_t* deflated = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    if (!deflated) {
        zip_source_free(memory);
        throw std::runtime_error(FPath + ": " + zip_error_strerror(&error));
    }
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!copy)
        throw std::runtime_error("out of memory");
    if (!bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* data = zip_source_buffer(deflated, copy, bytes.size(), 1);
    // The tests run in this order because each needs the one before; zip_close comes last and does
    // the actual deflating.
    if (!data || zip_file_add(deflated, "item", data, 0) < 0 ||
        zip_set_file_compression(deflated, 0, ZIP_CM_DEFLATE, 9) != 0 || zip_close(deflated) != 0) {
        if (!data)
            std::free(copy);
        zip_discard(deflated);
        zip_source_free(memory);
        throw std::runtime_error(FPath + ": cannot deflate an item");
    }
    zip_t* reader = zip_open_from_source(memory, ZIP_RDONLY, &error);
    if (!reader) {
        zip_source_free(memory);
        throw std::runtime_error(FPath + ": " + zip_error_strerror(&error));
    }
    // From here the reader is freed by Close or the destructor, even if adding a copy throws.
    FTemplates.push_back(reader);
    for (const std::string& name : names) {
        const size_t slash = name.find_last_of('/');
        if (slash != std::string::npos)
            AddFolder(name.substr(0, slash));
        // Item 0 is the single one in the reader. ZIP_FL_COMPRESSED passes its deflated data
        // through, and -1 means up to the end.
        zip_source_t* source = zip_source_zip(FArchive, reader, 0, ZIP_FL_COMPRESSED, 0, -1);
        if (!source)
            throw std::runtime_error(FPath + ": " + zip_strerror(FArchive));
        AddSource(name, source);
    }
}

void ZipWriter::Close()
{
    if (zip_close(FArchive) != 0) {
        // The message has to be taken before zip_discard frees the archive it comes from.
        const std::string message = FPath + ": " + zip_strerror(FArchive);
        zip_discard(FArchive);
        FArchive = nullptr;
        throw std::runtime_error(message);
    }
    FArchive = nullptr;
    // zip_close has read the copies by now, so the archives behind them can go.
    for (zip_t* t : FTemplates)
        zip_discard(t);
    FTemplates.clear();
}
