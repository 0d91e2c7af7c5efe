#pragma once
// The typed record store behind every settings file: a TOID binds named entries to
// program variables, each with a handler that writes and reads that kind of variable,
// and saves them to or loads them from one "OID1" file. An entry the file does not hold
// keeps the variable's value, so the values before loading are the defaults.
//
// "OID1" file, little-endian: 04 "OID1" 01, N (16 bits), 00, 00 (reserved); then N
// entries: Present (1 byte; after 0 nothing follows), Name and HandlerName (plain
// LenStr16), PayloadSize (signed 64 bits), Payload.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"

class TOIDManager;

// A value handler. Its Name is written into the file and must match on loading.
// A handler made while OIDManager exists registers itself there (and is then owned
// and freed by it); the destructor takes it off the registry again.
class TOID_SaveLoad {
public:
    TOID_SaveLoad();
    virtual ~TOID_SaveLoad();
    TOID_SaveLoad(const TOID_SaveLoad&) = delete;
    TOID_SaveLoad& operator=(const TOID_SaveLoad&) = delete;

    // Reads the variable at Data from Stream. The stream handed in holds this entry's
    // stored payload only, so a handler can never read into the next entry.
    virtual void Load(TStream& Stream, void* Data, int32_t Size) = 0;
    // Writes the variable at Data.
    virtual void Save(TStream& Stream, void* Data, int32_t Size) = 0;

    std::string Name = "Untitled";

private:
    friend class TOIDManager;
    TOIDManager* FRegistry = nullptr;
};

// An 8-bit std::string as LenStr16, inverted when Safe. Size is not used.
class TOID_SL_String : public TOID_SaveLoad {
public:
    TOID_SL_String();
    void Load(TStream& Stream, void* Data, int32_t Size) override;
    void Save(TStream& Stream, void* Data, int32_t Size) override;
    bool Safe = false;
};

class TOID_SL_SafeString : public TOID_SL_String {
public:
    TOID_SL_SafeString();
};

// A std::u16string as the 16-bit LenStr16, inverted when Safe. Size is not used.
class TOID_SL_WideString : public TOID_SaveLoad {
public:
    TOID_SL_WideString();
    void Load(TStream& Stream, void* Data, int32_t Size) override;
    void Save(TStream& Stream, void* Data, int32_t Size) override;
    bool Safe = false;
};

class TOID_SL_SafeWideString : public TOID_SL_WideString {
public:
    TOID_SL_SafeWideString();
};

// Size bytes of the variable's memory (1 for a bool or a byte, 4 for a 32-bit
// number...). Loading reads at most Size bytes; a shorter payload leaves the rest of
// the variable unchanged.
class TOID_SL_Binary : public TOID_SaveLoad {
public:
    TOID_SL_Binary();
    void Load(TStream& Stream, void* Data, int32_t Size) override;
    void Save(TStream& Stream, void* Data, int32_t Size) override;
};

struct TOIDEntry {
    std::string Name;                  // always lower case
    TOID_SaveLoad* Handler = nullptr;  // not owned
    void* Data = nullptr;              // the bound variable, not owned
    int32_t Size = 0;
};

// A store: entries in the order they were added. Names are compared after ASCII
// lower-casing.
class TOID {
public:
    TOID() = default;

    // Throws Exception("TOID.Add - Name Exists = " + lower-cased name) when the name is
    // declared already; the store is then unchanged.
    void Add(const std::string& Name, TOID_SaveLoad* Handler, void* Data, int32_t Size);
    int IndexOf(const std::string& Name) const;  // -1 when absent
    bool Find(const std::string& Name, TOIDEntry& Entry) const;
    int Count() const { return static_cast<int>(FEntries.size()); }
    // Throws EListError when Index is out of range.
    void GetEntry(int Index, TOIDEntry& Entry) const;

    // Through OIDManager. LoadFromFile throws EFOpenError for a missing file (callers
    // test first); SaveToFile throws EFCreateError when the file cannot be made.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName);

private:
    std::vector<TOIDEntry> FEntries;
};

// The handler registry, and the file reader and writer.
class TOIDManager {
public:
    TOIDManager() = default;
    // Frees every handler still registered.
    ~TOIDManager();
    TOIDManager(const TOIDManager&) = delete;
    TOIDManager& operator=(const TOIDManager&) = delete;

    void RegisterHandler(TOID_SaveLoad* Handler);  // once only
    void UnregisterHandler(TOID_SaveLoad* Handler);
    int HandlerCount() const { return static_cast<int>(FHandlers.size()); }

    void LoadFromFile(const std::string& FileName, TOID& OID);
    void SaveToFile(const std::string& FileName, TOID& OID);
    // Never fails on damaged data: a wrong header loads nothing, and data that ends
    // early (cut file, cut string, payload past the end) stops the loading there with
    // every entry read so far loaded and the others at their values. An entry whose
    // payload is damaged inside (a string cut within its stated size) is skipped.
    void LoadFromStream(TStream& Stream, TOID& OID);
    void SaveToStream(TStream& Stream, TOID& OID);

private:
    std::vector<TOID_SaveLoad*> FHandlers;
};

extern std::unique_ptr<TOIDManager> OIDManager;
// The five handlers, owned by OIDManager.
extern TOID_SL_String* SL_String;
extern TOID_SL_SafeString* SL_SafeString;
extern TOID_SL_WideString* SL_WideString;
extern TOID_SL_SafeWideString* SL_SafeWideString;
extern TOID_SL_Binary* SL_Binary;

// A bool loaded through SL_Binary may hold any byte; this makes it a proper bool
// (any non-zero byte is true). Call it after loading bool entries.
void NormalizeBoolean(bool& B);

// Creates OIDManager and the five handlers; Done_CommonOID frees them.
void Init_CommonOID();
void Done_CommonOID();
