#pragma once
// Writes a ZIP archive with libzip, the way the game's archives look: folder entries
// before their files, deflated items, and one fixed item time so that the same content
// gives the same bytes.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct zip;
struct zip_source;

class ZipWriter {
public:
    // Creates (or replaces) the archive; throws std::runtime_error on failure.
    explicit ZipWriter(const std::string& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds "a/b/" and every folder above it that is not there yet.
    void AddFolder(const std::string& folder);
    // Adds a file after the folders of its path.
    void AddFile(const std::string& name, const std::vector<uint8_t>& bytes);
    // Adds the same bytes under every name, deflated only once (many equal pictures of a
    // hostile pack would otherwise take seconds each).
    void AddCopies(const std::vector<std::string>& names, const std::vector<uint8_t>& bytes);
    // Writes the archive out; throws on failure.
    void Close();

private:
    void SetTime(int64_t index);
    // Adds the source under the name (its folders already there); returns its index.
    int64_t AddSource(const std::string& name, zip_source* source);

    zip* FArchive = nullptr;
    std::string FPath;
    std::set<std::string> FFolders;
    std::vector<zip*> FTemplates;  // the deflated items copies are taken from, open until Close
};
