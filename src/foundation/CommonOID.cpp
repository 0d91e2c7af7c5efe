#include "foundation/CommonOID.h"

#include <algorithm>
#include <cstring>

#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Helpers.h"

std::unique_ptr<TOIDManager> OIDManager;
TOID_SL_String* SL_String = nullptr;
TOID_SL_SafeString* SL_SafeString = nullptr;
TOID_SL_WideString* SL_WideString = nullptr;
TOID_SL_SafeWideString* SL_SafeWideString = nullptr;
TOID_SL_Binary* SL_Binary = nullptr;

namespace {

const uint8_t Magic[6] = {4, 'O', 'I', 'D', '1', 1};  // length, "OID1", version
constexpr size_t MaxEntries = 0xFFFF;                 // the header counts in 16 bits
// The most any handler reads of a payload beyond its declared size: one 16-bit string
// of 65,535 characters with its length and flag.
constexpr int64_t MaxStringPayload = 3 + 2 * 0xFFFF;

void WriteInt64(TStream& Stream, int64_t Value)
{
    uint8_t bytes[8];
    const uint64_t v = static_cast<uint64_t>(Value);
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    Stream.WriteBuffer(bytes, 8);
}

// False when the stream ends inside the number.
bool ReadInt64(TStream& Stream, int64_t& Value)
{
    uint8_t bytes[8];
    if (Stream.Read(bytes, 8) != 8)
        return false;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    Value = static_cast<int64_t>(v);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Handlers

TOID_SaveLoad::TOID_SaveLoad()
{
    if (OIDManager)
        OIDManager->RegisterHandler(this);
}

TOID_SaveLoad::~TOID_SaveLoad()
{
    if (FRegistry)
        FRegistry->UnregisterHandler(this);
}

TOID_SL_String::TOID_SL_String()
{
    Name = "String";
}

void TOID_SL_String::Load(TStream& Stream, void* Data, int32_t)
{
    ReadStr16(Stream, *static_cast<std::string*>(Data));
}

void TOID_SL_String::Save(TStream& Stream, void* Data, int32_t)
{
    WriteStr16(Stream, *static_cast<const std::string*>(Data), Safe);
}

TOID_SL_SafeString::TOID_SL_SafeString()
{
    Name = "SafeString";
    Safe = true;
}

TOID_SL_WideString::TOID_SL_WideString()
{
    Name = "WideString";
}

void TOID_SL_WideString::Load(TStream& Stream, void* Data, int32_t)
{
    ReadWideStr16(Stream, *static_cast<std::u16string*>(Data));
}

void TOID_SL_WideString::Save(TStream& Stream, void* Data, int32_t)
{
    WriteWideStr16(Stream, *static_cast<const std::u16string*>(Data), Safe);
}

TOID_SL_SafeWideString::TOID_SL_SafeWideString()
{
    Name = "SafeWideString";
    Safe = true;
}

TOID_SL_Binary::TOID_SL_Binary()
{
    Name = "Binary";
}

void TOID_SL_Binary::Load(TStream& Stream, void* Data, int32_t Size)
{
    if (Size > 0)
        Stream.Read(Data, static_cast<size_t>(Size));
}

void TOID_SL_Binary::Save(TStream& Stream, void* Data, int32_t Size)
{
    if (Size > 0)
        Stream.WriteBuffer(Data, static_cast<size_t>(Size));
}

void NormalizeBoolean(bool& B)
{
    uint8_t byte = 0;
    std::memcpy(&byte, &B, 1);
    B = byte != 0;
}

// ---------------------------------------------------------------------------------------
// The store

void TOID::Add(const std::string& Name, TOID_SaveLoad* Handler, void* Data, int32_t Size)
{
    const std::string key = LowerCase(Name);
    if (IndexOf(key) >= 0)
        throw Exception("TOID.Add - Name Exists = " + key);
    FEntries.push_back(TOIDEntry{key, Handler, Data, Size});
}

int TOID::IndexOf(const std::string& Name) const
{
    const std::string key = LowerCase(Name);
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].Name == key)
            return static_cast<int>(i);
    return -1;
}

bool TOID::Find(const std::string& Name, TOIDEntry& Entry) const
{
    const int index = IndexOf(Name);
    if (index < 0)
        return false;
    Entry = FEntries[static_cast<size_t>(index)];
    return true;
}

void TOID::GetEntry(int Index, TOIDEntry& Entry) const
{
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    Entry = FEntries[static_cast<size_t>(Index)];
}

void TOID::LoadFromFile(const std::string& FileName)
{
    if (OIDManager) {
        OIDManager->LoadFromFile(FileName, *this);
        return;
    }
    TOIDManager reader;  // the reader needs no registered handlers
    reader.LoadFromFile(FileName, *this);
}

void TOID::SaveToFile(const std::string& FileName)
{
    if (OIDManager) {
        OIDManager->SaveToFile(FileName, *this);
        return;
    }
    TOIDManager writer;
    writer.SaveToFile(FileName, *this);
}

// ---------------------------------------------------------------------------------------
// The registry and the file format

TOIDManager::~TOIDManager()
{
    // Each handler's destructor takes itself off the list.
    while (!FHandlers.empty()) {
        TOID_SaveLoad* handler = FHandlers.back();
        delete handler;
        if (!FHandlers.empty() && FHandlers.back() == handler)
            FHandlers.pop_back();
    }
}

void TOIDManager::RegisterHandler(TOID_SaveLoad* Handler)
{
    if (!Handler || std::find(FHandlers.begin(), FHandlers.end(), Handler) != FHandlers.end())
        return;
    if (Handler->FRegistry && Handler->FRegistry != this)
        Handler->FRegistry->UnregisterHandler(Handler);
    FHandlers.push_back(Handler);
    Handler->FRegistry = this;
}

void TOIDManager::UnregisterHandler(TOID_SaveLoad* Handler)
{
    const auto it = std::find(FHandlers.begin(), FHandlers.end(), Handler);
    if (it == FHandlers.end())
        return;
    FHandlers.erase(it);
    Handler->FRegistry = nullptr;
}

void TOIDManager::LoadFromFile(const std::string& FileName, TOID& OID)
{
    TFileStream file(FileName, fmOpenRead);
    LoadFromStream(file, OID);
}

void TOIDManager::SaveToFile(const std::string& FileName, TOID& OID)
{
    // Built whole first, so a failing handler leaves the file as it was.
    WriteDataFile(FileName, [&](TStream& Stream) { SaveToStream(Stream, OID); });
}

void TOIDManager::SaveToStream(TStream& Stream, TOID& OID)
{
    const size_t count = std::min(static_cast<size_t>(OID.Count()), MaxEntries);
    uint8_t header[10] = {};
    std::memcpy(header, Magic, sizeof(Magic));
    header[6] = static_cast<uint8_t>(count & 0xFF);
    header[7] = static_cast<uint8_t>(count >> 8);
    Stream.WriteBuffer(header, sizeof(header));

    for (size_t i = 0; i < count; ++i) {
        TOIDEntry entry;
        OID.GetEntry(static_cast<int>(i), entry);
        const uint8_t present = entry.Handler ? 1 : 0;
        Stream.WriteBuffer(&present, 1);
        if (!entry.Handler)
            continue;
        WriteStr16(Stream, entry.Name, false);
        WriteStr16(Stream, entry.Handler->Name, false);
        WriteInt64(Stream, 0);
        const int64_t start = Stream.Position();
        entry.Handler->Save(Stream, entry.Data, entry.Size);
        // Patch the size now that the payload is known.
        const int64_t length = Stream.Position() - start;
        Stream.SetPosition(start - 8);
        WriteInt64(Stream, length);
        Stream.SetPosition(start + length);
    }
}

void TOIDManager::LoadFromStream(TStream& Stream, TOID& OID)
{
    uint8_t header[10];
    if (Stream.Read(header, sizeof(header)) != sizeof(header))
        return;
    if (std::memcmp(header, Magic, sizeof(Magic)) != 0 || header[8] != 0)
        return;
    const size_t count = static_cast<size_t>(header[6]) | (static_cast<size_t>(header[7]) << 8);
    const int64_t streamSize = Stream.Size();

    for (size_t i = 0; i < count; ++i) {
        uint8_t present = 0;
        if (Stream.Read(&present, 1) != 1)
            return;
        if (present == 0)
            continue;
        std::string name;
        std::string handlerName;
        try {
            ReadStr16(Stream, name);
            ReadStr16(Stream, handlerName);
        } catch (const EStreamError&) {
            return;  // the file ends inside the entry's names
        }
        int64_t payloadSize = 0;
        if (!ReadInt64(Stream, payloadSize))
            return;
        const int64_t start = Stream.Position();
        // A payload that runs past the end (or a negative size) means the file is cut
        // short or damaged here: nothing after this point can be trusted.
        if (payloadSize < 0 || start < 0 || payloadSize > streamSize - start)
            return;

        TOIDEntry entry;
        if (OID.Find(name, entry) && entry.Handler && entry.Handler->Name == handlerName) {
            // The handler sees this entry's payload only, so a short payload can never
            // be filled up with the bytes of the next entry; and no more of it than a
            // handler can read, so a huge entry takes no more memory than a small one.
            const int64_t usable =
                std::min(payloadSize, std::max<int64_t>(entry.Size, 0) + MaxStringPayload);
            TMemoryStream payload;
            payload.SetSize(usable);
            Stream.ReadBuffer(payload.Memory(), static_cast<size_t>(usable));
            payload.SetPosition(0);
            try {
                entry.Handler->Load(payload, entry.Data, entry.Size);
            } catch (const EStreamError&) {
                // A payload damaged inside (a string cut within its stated size): the
                // variable keeps its value and loading goes on with the next entry.
            }
        }
        Stream.SetPosition(start + payloadSize);
    }
}

// ---------------------------------------------------------------------------------------

void Init_CommonOID()
{
    OIDManager = std::make_unique<TOIDManager>();
    SL_String = new TOID_SL_String();
    SL_SafeString = new TOID_SL_SafeString();
    SL_WideString = new TOID_SL_WideString();
    SL_SafeWideString = new TOID_SL_SafeWideString();
    SL_Binary = new TOID_SL_Binary();
}

void Done_CommonOID()
{
    OIDManager.reset();  // frees the handlers
    SL_String = nullptr;
    SL_SafeString = nullptr;
    SL_WideString = nullptr;
    SL_SafeWideString = nullptr;
    SL_Binary = nullptr;
}
