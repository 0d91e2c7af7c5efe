#pragma once
// Blocks: a model (by index into Models) and, for each of the model's six texture
// slots, an atlas texture (by name, with its resolved tile index) and a tint. The tints
// of all blocks share one palette in the global list Blocks.
//
// Drawing expects the state the scene manager's BeginCubeDraw sets up: the cube
// program in use, the shared model buffer bound and the atlas texture bound.
// This header pulls in no GL header.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scene/KVS3_Models.h"
#include "z8/VectorGeometry.h"

class TStream;
class TGLSL_Program;

struct TKVS_Colour {
    float R = 1.0f;
    float G = 1.0f;
    float B = 1.0f;
};

// Characters of a texture name, counted as its decoding counts them (code points of a
// UTF-8 name, bytes of another).
constexpr int KVS_MaxTextureName = 100;

class TKVS_Block {
public:
    // Empty textures, tile indexes 0, white tints, palette indexes 0, model 0, ID 0,
    // data 0, no name.
    TKVS_Block();
    ~TKVS_Block();
    TKVS_Block(const TKVS_Block&) = delete;
    TKVS_Block& operator=(const TKVS_Block&) = delete;

    // Slots outside 0 .. 5 are ignored (GetTexID gives -1, GetColour white).
    // Keeps the first 100 characters of Name, then UpdateIDs.
    void SetTexture(int Slot, const std::string& Name);
    const std::string& GetTexture(int Slot) const;
    int32_t GetTexID(int Slot) const;
    void SetColour(int Slot, const TKVS_Colour& Colour);  // then UpdateIDs
    TKVS_Colour GetColour(int Slot) const;
    void SetModel(uint16_t ModelID);  // then UpdateIDs
    void SetName(const std::string& Name) { FName = Name; }
    const std::string& GetName() const { return FName; }

    // Resolves every slot: the texture's position in the atlas's file list (-1 when it
    // is not there or there is no atlas) and the tint's index in the palette of Blocks.
    void UpdateIDs();

    // Draws the model's quads in its own coordinates with the current matrices. The
    // uniform locations are those of the cube program in use; the overload without them
    // looks up "ID" and "col" in the program current in GL. A model index outside the
    // last build, and quads whose slot is above 5, draw nothing.
    void DrawFaces(int32_t IDLocation, int32_t ColLocation) const;
    void DrawFaces() const;
    // Uploads the current matrices moved by minus the model's centre to Program (so the
    // model's bounding box sits on the origin), then DrawFaces. The caller's model
    // matrix is unchanged.
    void Draw(TGLSL_Program& Program) const;

    // One "blocks.dat" record. Reading throws EReadError when the record is cut short.
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;

    // The fields in record order, public for the scenes and the editor.
    std::string FTextures[KVS_SlotCount];
    int32_t FTexIDs[KVS_SlotCount] = {};
    uint8_t FFlags = 0;
    TKVS_Colour FColours[KVS_SlotCount];
    // Wider than a byte so that more than 256 tints in use never alias one another.
    int32_t FColourIndexes[KVS_SlotCount] = {};
    uint16_t FModelID = 0;
    uint16_t FID = 0;
    uint16_t FData = 0;
    std::string FName;
    // The name as it was read (or made): an edit that shows it again stores these bytes.
    std::string FLoadedName;
};

// The per-quad uniform values of a block's model, in drawing order: what DrawFaces
// hands to GL. Lets the drawing rules be checked without a GPU.
struct TKVS_FaceDraw {
    int32_t Quad = 0;  // drawn as GL_POLYGON from vertex 4 * Quad, 4 vertices
    int32_t TexID = 0;
    TKVS_Colour Colour;
};
std::vector<TKVS_FaceDraw> BlockFaceDraws(const TKVS_Block& Block);
// The same into Draws (emptied first), for the drawing path that reuses one buffer.
void FillBlockFaceDraws(const TKVS_Block& Block, std::vector<TKVS_FaceDraw>& Draws);

// One block face as the frame collects it: the model matrix (16 floats as GL takes a
// matrix), the quad's four positions and texture coordinates, the tile and the tint.
struct TKVS_BlockFace {
    float Model[16];
    float Positions[12];
    float TexCoords[8];
    int32_t TexID;
    float Tint[3];
};

// The faces of Block with the model matrix Model, appended to Out in drawing order:
// what the per-face path draws, one record per face.
void AppendBlockFaces(const TKVS_Block& Block, const TMatrix& Model,
                      std::vector<TKVS_BlockFace>& Out);

// One vertex of the batched cube program: its face's model matrix, the corner, its texture
// coordinates, the face's tile and tint.
struct TKVS_FaceVertex {
    float Model[16];
    float Position[3];
    float TexCoord[2];
    int32_t TexID;
    float Tint[3];
};
static_assert(sizeof(TKVS_FaceVertex) == 100, "vertex layout");

// The face as two triangles, appended to Out: the corners (1, 2, 0) and (2, 3, 0), the
// triangles GL's rasteriser cuts a polygon of four corners into, so the list draws the
// pixels the face's polygon draws.
void AppendFaceTriangles(const TKVS_BlockFace& Face, std::vector<TKVS_FaceVertex>& Out);

// What a rasteriser surely makes of a block face under the projection Proj (16 floats as
// GL takes them) in a viewport of ViewW x ViewH pixels. Unsure wherever rounding,
// clipping or a bent or hollow outline could let a rasteriser see it otherwise (nearly
// edge-on, reaching the near or far plane, far out of view but not wholly).
enum class TKVS_FaceSight { Unsure, Outside, CounterClockwise, Clockwise };
TKVS_FaceSight SureFaceSight(const TKVS_BlockFace& Face, const float* Proj, double ViewW,
                             double ViewH);

// Projection times model matrix as the vertex program applies them, and the same with
// magnitudes, which bounds the rounding of each clip coordinate. The faces of a block
// share one.
struct TKVS_ClipTransform {
    double PM[16];
    double Mag[16];
};
TKVS_ClipTransform MakeClipTransform(const float* Model, const float* Proj);
// SureFaceSight with the face's transform made beforehand.
TKVS_FaceSight SureFaceSight(const TKVS_BlockFace& Face, const TKVS_ClipTransform& Clip,
                             double ViewW, double ViewH);
// True when every corner of Bounds lies beyond one side of the view volume by more than
// the face test's margin: then SureFaceSight finds every face within the box Outside, so
// the block can be left out before its faces are made.
bool SurelyOutsideView(const TKVS_ModelBounds& Bounds, const TKVS_ClipTransform& Clip);

// Draws the blocks of a frame. Where the batched program could be made (and ForcePerFace
// is off), Add only notes the block and its matrix, and Flush draws the faces of all of
// them with one call, as triangles cut as GL cuts each face's polygon and in the order
// added, so the pixels are those of the per-face path; blocks wholly out of view make
// no faces at all, and faces wholly out of view or surely culled are left out. Elsewhere
// Add draws the block at once, face by face.
//
// Made and destroyed with the rendering context current. Add and Flush expect the
// state BeginCubeDraw sets up; Flush leaves that state behind.
class TKVS_BlockBatch {
public:
    // PerFace is the cube program with the uniform locations of "ID" and "col"; the
    // batched program is made from the same shader files with BATCHED defined.
    TKVS_BlockBatch(TGLSL_Program* PerFace, int32_t IDLocation, int32_t ColLocation,
                    const std::string& ShaderBase);
    ~TKVS_BlockBatch();
    TKVS_BlockBatch(const TKVS_BlockBatch&) = delete;
    TKVS_BlockBatch& operator=(const TKVS_BlockBatch&) = delete;

    bool Batched() const { return FProgram != nullptr && !ForcePerFace; }
    // As TKVS_Block::Draw: the current matrices moved by minus the model's centre.
    void AddCentred(const TKVS_Block& Block);
    // As TKVS_Block::DrawFaces after uploading the current matrices.
    void Add(const TKVS_Block& Block);
    void Flush();
    // Drops faces collected and not drawn (a frame that ended early leaves them).
    void Discard()
    {
        FBlocks.clear();
        FFaces.clear();
    }

    // Draws face by face even where batching is available; for comparing the paths.
    static inline bool ForcePerFace = false;

private:
    // The faces of the blocks added, less those that surely draw no pixel in the current
    // GL state.
    void MakeSeenFaces();

    TGLSL_Program* FPerFace;
    int32_t FIDLocation;
    int32_t FColLocation;
    TGLSL_Program* FProgram = nullptr;  // owned; null without batched drawing
    int32_t FRowSizeLocation = -1;
    int32_t FProjLocation = -1;
    uint32_t FVAO = 0;
    uint32_t FBuffer = 0;
    size_t FBufferBytes = 0;  // the buffer's size; it only grows
    struct TPlaced {
        const TKVS_Block* Block;
        TMatrix Model;
    };
    std::vector<TPlaced> FBlocks;  // added since the last Flush
    std::vector<TKVS_BlockFace> FFaces;
    std::vector<TKVS_FaceVertex> FVertices;
};

// A tint as the palette compares it: the bits of its three channels.
struct TKVS_ColourKey {
    uint32_t R, G, B;
    bool operator==(const TKVS_ColourKey&) const = default;
};
struct TKVS_ColourKeyHash {
    size_t operator()(const TKVS_ColourKey& Key) const;
};

class TKVS_Blocks {
public:
    TKVS_Blocks();
    ~TKVS_Blocks();
    TKVS_Blocks(const TKVS_Blocks&) = delete;
    TKVS_Blocks& operator=(const TKVS_Blocks&) = delete;

    int Count() const { return static_cast<int>(FBlocks.size()); }
    // Block i, unchecked.
    TKVS_Block* GetBlock(int i) { return FBlocks[static_cast<size_t>(i)].get(); }
    // Appends a new block with that name, ID and data value and resolves its indexes.
    TKVS_Block* AddBlock(const std::string& Name, uint16_t ID, uint16_t Data);
    // The first block in list order with this ID and data value; null when none.
    TKVS_Block* Find(uint16_t ID, uint16_t Data);
    // A random block other than Exclude whose ID is not 0, all equally likely. With one
    // block, that block; with none, null. When no block qualifies, the first block that
    // is not Exclude.
    TKVS_Block* RandomBlock(const TKVS_Block* Exclude);
    void UpdateAllIDs();

    // The palette index of the colour (exact comparison), appending it when new.
    int32_t ColourIndex(const TKVS_Colour& Colour);
    // The palette entry; white for an index outside the palette.
    TKVS_Colour PaletteColour(int32_t Index) const;
    int PaletteCount() const { return static_cast<int>(FPalette.size()); }

    // "blocks.dat": Count (i32), then the block records. A file cut short or damaged
    // keeps every complete block and drops the rest; reading never writes anything.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;

private:
    std::vector<std::unique_ptr<TKVS_Block>> FBlocks;
    std::vector<TKVS_Colour> FPalette;
    // Each palette colour's index by its channels' bits (-0 taken as +0, as the
    // comparison does), so resolving the tints of many blocks stays linear.
    std::unordered_map<TKVS_ColourKey, int32_t, TKVS_ColourKeyHash> FPaletteIndex;
};

extern std::unique_ptr<TKVS_Blocks> Blocks;

void Init_KVS3_Blocks();
void Done_KVS3_Blocks();
