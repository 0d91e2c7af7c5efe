#pragma once
// Block models: named lists of sides, each side one textured quad parallel to a face of
// the unit cube. Every model is built into one shared vertex buffer of quads; a block is
// drawn by walking its model's quad range and setting the slot's texture per quad.
//
// Units: a full cube spans -0.5 .. 0.5 on each axis, one texel is 1/16. x points to the
// right face, y up, z to the front. Texture coordinates are in block textures (0 .. 1
// spans the 16 texels), v grows upward (texel row 0 is the top row).
//
// This header pulls in no GL header; the GL half lives in KVS3_Models.cpp.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;
class TOGL_VBO;

// One side as it is held in memory. In "models.dat" a side is a packed little-endian
// record of KVS_SideRecordSize bytes in field order (offsets in the comments); it is
// kept naturally aligned here so that fields can be bound to references.
struct TKVS_ModelSide {
    uint8_t Side = 0;         // 0: template 0 back, 1 front, 2 left, 3 right, 4 bottom, 5 top
    int32_t U1 = 0;           // 1: first texel column (0 = left)
    int32_t V1 = 0;           // 5: first texel row (0 = top)
    int32_t U2 = 0;           // 9: last texel column, inclusive
    int32_t V2 = 0;           // 13: last texel row, inclusive
    int8_t Depth = 0;         // 17: plane position in sixteenths from the centre
    int32_t TexOffsetU = 0;   // 18: texture shift in texels along u
    int32_t TexOffsetV = 0;   // 22: texture shift in texels along v
    uint8_t TextureSlot = 0;  // 26: which of the block's six slots textures this side
    int16_t UVRotation = 0;   // 27: texture rotation about the texture centre, degrees
    int16_t YRotation = 0;    // 29: quad rotation about the vertical axis, degrees
    uint8_t DoubleSided = 0;  // 31: kept for the editor; no effect on the geometry
    uint8_t Flip = 0;         // 32: 0 none, 1 mirror u, 2 mirror v, 3 both
    int8_t YOffset = 0;       // 33: vertical shift in sixteenths
};

constexpr int KVS_SideRecordSize = 34;
constexpr int KVS_ModelNameSize = 20;
constexpr int KVS_FloatsPerSide = 20;  // four vertices of x, y, z, u, v
constexpr int KVS_SlotCount = 6;
// Slot recorded for a quad that must not be drawn (its side names no valid template).
constexpr uint8_t KVS_NoSlot = 0xFF;

// The 34-byte file record of a side and back.
void SideToBytes(const TKVS_ModelSide& side, uint8_t* bytes);
TKVS_ModelSide SideFromBytes(const uint8_t* bytes);

// The four vertices (x, y, z, u, v) of a full cube face per template, in drawing order.
extern const float SideTemplates[KVS_SlotCount][KVS_FloatsPerSide];

// Dest[i] := the (i+1)-th character of S for i in 0 .. HighIndex, zero past its end.
void CopyToCharArray(const std::string& S, char* Dest, int HighIndex);

// Turns one template vertex of the side into a model vertex, in place, in single
// precision.
void ComputeFaceVertex(float& X, float& Y, float& Z, float& U, float& V,
                       const TKVS_ModelSide& Side);

struct TKVS_Centre {
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
};

class TKVS_Model {
public:
    explicit TKVS_Model(const std::string& Name = "");
    ~TKVS_Model();
    TKVS_Model(const TKVS_Model&) = delete;
    TKVS_Model& operator=(const TKVS_Model&) = delete;

    // Side i, to read and change in place; i must lie in 0 .. SideCount() - 1.
    TKVS_ModelSide* GetSide(int i);
    int SideCount() const;
    // The name up to its first zero, at most 20 characters.
    std::string GetName() const;
    // Keeps the first 20 characters, zero-filled.
    void SetName(const std::string& S);
    // The name as it was read (or made), up to its first zero.
    std::string GetLoadedName() const;
    // All 20 name bytes back as they were read, those after the first zero too.
    void RestoreLoadedName();
    // Appends the back template over the whole texture at depth 0, slot 0.
    TKVS_ModelSide* AddSide();
    void DeleteSide(int i);

    // Makes Vertices, QuadSlots and Centre from the sides. A side whose template is
    // above 5 becomes a collapsed quad with the slot KVS_NoSlot and does not count
    // towards the centre.
    void Build();
    const std::vector<float>& GetVertices() const { return FVertices; }
    const std::vector<uint8_t>& GetQuadSlots() const { return FQuadSlots; }
    int FloatCount() const { return SideCount() * KVS_FloatsPerSide; }

    // One model record: 20 name bytes, the side count (i32), the side records. Reading
    // throws EReadError when the record is cut short; the model is then unchanged.
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;

    // The fields, public for the editors and the preview; they describe the sides as
    // they were at the last Build.
    std::vector<TKVS_ModelSide> FSides;
    std::vector<float> FVertices;
    std::vector<uint8_t> FQuadSlots;
    char FName[KVS_ModelNameSize] = {};
    // The 20 name bytes as they were read (or made): an edit that shows the name as it
    // was loaded stores all of them again.
    char FLoadedName[KVS_ModelNameSize] = {};
    int32_t FFirstQuad = 0;
    TKVS_Centre FCentre;
};

// The most sides of a model that are drawn: what its quad range counts in a byte.
constexpr int32_t KVS_MaxDrawnSides = 255;

// A model's quads in the shared buffer: at most KVS_MaxDrawnSides, the model's first
// sides.
struct TKVS_ModelRange {
    int32_t First = 0;
    int32_t Count = 0;
};

// The box around a model's drawn quads in its own coordinates, as the shared buffer holds
// them. Not Bounded when the model draws nothing or a corner is not finite (only from a
// damaged file): such a model is never taken for out of view.
struct TKVS_ModelBounds {
    float Lo[3] = {};
    float Hi[3] = {};
    bool Bounded = false;
};

class TKVS_ModelManager {
public:
    TKVS_ModelManager();
    ~TKVS_ModelManager();
    TKVS_ModelManager(const TKVS_ModelManager&) = delete;
    TKVS_ModelManager& operator=(const TKVS_ModelManager&) = delete;

    // Model i, unchecked.
    TKVS_Model* GetModel(int i) { return FModels[static_cast<size_t>(i)].get(); }
    int Count() const { return static_cast<int>(FModels.size()); }
    // Appends a model with no sides.
    TKVS_Model* Add(const std::string& Name);

    // "models.dat": Count (i32), then the model records. A file cut short or damaged
    // keeps every complete model and drops the rest; reading never writes anything.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;

    // The CPU half of Build: builds every model, sets the ranges, FirstQuad and quad
    // slots, and returns the concatenated vertex array (5 floats per vertex). With no
    // models it changes nothing and returns false.
    bool BuildGeometry(std::vector<float>& Vertices);
    // Builds every model and replaces the shared buffer (layout 3: position and one
    // texture coordinate). With no models the previous buffer stays. Needs the
    // rendering context current.
    void Build();
    // Frees the shared buffer. Needs the rendering context that made it.
    void FreeVBO();
    TOGL_VBO* VBO() const { return FVBO.get(); }

    // The slot of quad q of the last build; KVS_NoSlot past its end or for a quad that
    // must not be drawn.
    uint8_t QuadTextureSlot(int q) const;
    int QuadCount() const { return static_cast<int>(FQuadSlots.size()); }
    // The 20 floats (x, y, z, u, v of four vertices) of quad q as the shared buffer holds
    // them; null past the end or before the first Build.
    const float* QuadVertices(int q) const;
    // The model's quads from the last build; false (and an empty range) for an index
    // outside it or past the current model list.
    bool GetRange(int ModelIndex, TKVS_ModelRange& Range) const;
    // The model's bounds from the last build; not Bounded where GetRange is false.
    TKVS_ModelBounds GetBounds(int ModelIndex) const;

private:
    std::vector<std::unique_ptr<TKVS_Model>> FModels;
    std::unique_ptr<TOGL_VBO> FVBO;
    std::vector<uint8_t> FQuadSlots;
    std::vector<TKVS_ModelRange> FRanges;
    std::vector<TKVS_ModelBounds> FBounds;
    std::vector<float> FBufferVertices;  // what the shared buffer holds
};

extern std::unique_ptr<TKVS_ModelManager> Models;

void Init_KVS3_Models();
void Done_KVS3_Models();
