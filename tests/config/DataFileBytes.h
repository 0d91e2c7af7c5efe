#pragma once
// The records of "models.dat", "blocks.dat" and "bgs.dat" written byte by byte, as the
// tests give them to the dialog and expect them back.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace datafiles {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& B, uint16_t V)
{
    B.push_back(static_cast<uint8_t>(V & 0xFF));
    B.push_back(static_cast<uint8_t>(V >> 8));
}
inline void Put32(Bytes& B, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B.push_back(static_cast<uint8_t>(V >> (8 * i)));
}
inline void PutFloat(Bytes& B, float F)
{
    uint32_t V;
    std::memcpy(&V, &F, 4);
    Put32(B, V);
}
inline void PutText(Bytes& B, const std::string& S) { B.insert(B.end(), S.begin(), S.end()); }

// A model record: the 20 name bytes as given (zero-filled), one side: Front, texture
// slot 0, the rectangle (2, 3)-(13, 14).
inline void PutModel(Bytes& B, const std::string& NameField)
{
    std::string field = NameField.substr(0, 20);
    field.resize(20, '\0');
    PutText(B, field);
    Put32(B, 1);
    B.push_back(1);                                 // front
    Put32(B, 2), Put32(B, 3), Put32(B, 13), Put32(B, 14);  // the rectangle
    B.push_back(8);                                 // depth
    Put32(B, 2), Put32(B, static_cast<uint32_t>(-3));  // texture offsets
    B.push_back(0);                                 // slot
    Put16(B, 90), Put16(B, 0);                      // rotations
    B.push_back(1), B.push_back(2), B.push_back(1); // double-sided, flip, y offset
}

using Tint = std::array<float, 3>;

// A block record with data value 3 and flags 7: each slot's texture name and tint.
inline void PutBlockRecord(Bytes& B, const std::string& Name, uint16_t ID,
                           const std::array<std::string, 6>& Textures,
                           const std::array<Tint, 6>& Tints, uint16_t Model)
{
    Put16(B, static_cast<uint16_t>(Name.size()));
    PutText(B, Name);
    Put16(B, ID), Put16(B, 3);
    for (const std::string& t : Textures) {
        Put16(B, static_cast<uint16_t>(t.size()));
        PutText(B, t);
    }
    B.push_back(7);  // flags
    for (const Tint& t : Tints)
        PutFloat(B, t[0]), PutFloat(B, t[1]), PutFloat(B, t[2]);
    Put16(B, Model);
}

// Texture is slot 0's name; Others the names of the other slots but slot 2, which is
// empty; slot k's tint is (1, 0.5, k / 8).
inline void PutBlock(Bytes& B, const std::string& Name, uint16_t ID, const std::string& Texture,
                     uint16_t Model, const std::string& Others = std::string())
{
    std::array<std::string, 6> textures;
    std::array<Tint, 6> tints;
    for (size_t k = 0; k < 6; ++k) {
        textures[k] = k == 2 ? std::string() : k == 0 || Others.empty() ? Texture : Others;
        tints[k] = {1.0f, 0.5f, static_cast<float>(k) / 8.0f};
    }
    PutBlockRecord(B, Name, ID, textures, tints, Model);
}

inline void PutStr16(Bytes& B, const std::string& S)
{
    Put16(B, static_cast<uint16_t>(S.size()));
    if (S.empty())
        return;
    B.push_back(0);
    PutText(B, S);
}

inline void PutBackground(Bytes& B, const std::string& Name, uint8_t Kind, const std::string& Path,
                          bool Tiled, const Tint& Colour = {0.25f, 0.5f, 0.75f})
{
    PutStr16(B, Name);
    B.push_back(Kind);
    PutStr16(B, Path);
    PutFloat(B, Colour[0]), PutFloat(B, Colour[1]), PutFloat(B, Colour[2]);
    B.push_back(Tiled ? 1 : 0);
}

}  // namespace datafiles
