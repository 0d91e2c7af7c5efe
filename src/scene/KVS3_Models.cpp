/*
 * Turns lists of textured cube sides into one shared vertex buffer of quads, and reads and writes
 * those lists as packed little-endian records. A model copies a face template per side and bends
 * its four vertices to the side's texel rectangle, depth and rotations. The manager builds its
 * models, joins their vertices and keeps slots, ranges and bounds indexed to match the buffer.
 * Loading or editing sides leaves all of that as the last build made it, so Build has to follow
 * before changes show. Build and FreeVBO touch GL; BuildGeometry works on memory alone.
 */
#include <epoxy/gl.h>

#include "scene/KVS3_Models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/KVS3_Helpers.h"
#include "platform/Stream.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Shader.h"

std::unique_ptr<TKVS_ModelManager> Models;

// Indexed by a side's Side value. In-plane coordinates must stay at -0.5 or 0.5, because
// ComputeFaceVertex adds 0.5 to get a 0 .. 1 factor. The coordinate across the face is replaced by
// the side's depth there, so its value here does not reach a built vertex.
const float SideTemplates[KVS_SlotCount][KVS_FloatsPerSide] = {
    // back
    {0.5f, -0.5f, -0.5f, 0, 0, 0.5f, 0.5f, -0.5f, 0, 1, -0.5f, 0.5f, -0.5f, 1, 1, -0.5f, -0.5f,
     -0.5f, 1, 0},
    // front
    {-0.5f, -0.5f, 0.5f, 0, 0, -0.5f, 0.5f, 0.5f, 0, 1, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, -0.5f, 0.5f,
     1, 0},
    // left
    {-0.5f, 0.5f, -0.5f, 0, 1, -0.5f, 0.5f, 0.5f, 1, 1, -0.5f, -0.5f, 0.5f, 1, 0, -0.5f, -0.5f,
     -0.5f, 0, 0},
    // right
    {0.5f, -0.5f, -0.5f, 1, 0, 0.5f, -0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f, 0, 1, 0.5f, 0.5f, -0.5f,
     1, 1},
    // bottom
    {-0.5f, -0.5f, -0.5f, 1, 0, -0.5f, -0.5f, 0.5f, 1, 1, 0.5f, -0.5f, 0.5f, 0, 1, 0.5f, -0.5f,
     -0.5f, 0, 0},
    // top
    {0.5f, 0.5f, -0.5f, 0, 0, 0.5f, 0.5f, 0.5f, 0, 1, -0.5f, 0.5f, 0.5f, 1, 1, -0.5f, 0.5f, -0.5f,
     1, 0},
};

namespace {

template <typename T> void PutLE(uint8_t* at, T value)
{
    using U = std::make_unsigned_t<T>;
    // Working on the unsigned pattern keeps negative values exact: an int16_t of -2 becomes 0xFFFE
    // and is stored as FE, FF.
    U u = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<uint8_t>(u >> (8 * i));
}

template <typename T> T GetLE(const uint8_t* at)
{
    using U = std::make_unsigned_t<T>;
    U u = 0;
    // Each byte is widened to U before the shift, so the top byte of a 32-bit value is not shifted
    // into the sign bit of an int.
    for (size_t i = 0; i < sizeof(T); ++i)
        u = static_cast<U>(u | static_cast<U>(static_cast<U>(at[i]) << (8 * i)));
    return static_cast<T>(u);
}

float DegToRadSingle(int16_t degrees)
{
    return static_cast<float>(degrees) * (static_cast<float>(M_PI) / 180.0f);
}

// The box of the quads that are drawn (those with a slot), from their buffer vertices.
TKVS_ModelBounds QuadBounds(const float* Vertices, const uint8_t* Slots, size_t Quads)
{
    TKVS_ModelBounds b;
    bool any = false;
    for (size_t q = 0; q < Quads; ++q) {
        // Collapsed quads sit at the origin with all zeros; counting them would stretch the box to
        // the centre of the block.
        if (Slots[q] >= KVS_SlotCount)
            continue;
        for (int k = 0; k < 4; ++k) {
            const float* p = Vertices + q * KVS_FloatsPerSide + 5 * k;
            for (int a = 0; a < 3; ++a) {
                // One infinite or NaN coordinate drops the whole box, since min and max could not
                // give limits that hold for it.
                if (!std::isfinite(p[a]))
                    return TKVS_ModelBounds{};
                b.Lo[a] = any ? std::min(b.Lo[a], p[a]) : p[a];
                b.Hi[a] = any ? std::max(b.Hi[a], p[a]) : p[a];
            }
            // Set only after all three axes of the first vertex are stored, so that each axis
            // starts from a real coordinate and not from the zeros of a fresh box.
            any = true;
        }
    }
    b.Bounded = any;
    return b;
}

int64_t BytesLeft(TStream& stream)
{
    return stream.Size() - stream.Position();
}

}  // namespace

// Fields are written one by one at their packed offsets because the struct in memory has padding
// and a copy of it would not match the record. Several offsets are unaligned, such as the 32-bit
// U1 at byte 1. SideFromBytes must mirror any change made here.
void SideToBytes(const TKVS_ModelSide& s, uint8_t* b)
{
    b[0] = s.Side;
    PutLE<int32_t>(b + 1, s.U1);
    PutLE<int32_t>(b + 5, s.V1);
    PutLE<int32_t>(b + 9, s.U2);
    PutLE<int32_t>(b + 13, s.V2);
    PutLE<int8_t>(b + 17, s.Depth);
    PutLE<int32_t>(b + 18, s.TexOffsetU);
    PutLE<int32_t>(b + 22, s.TexOffsetV);
    b[26] = s.TextureSlot;
    PutLE<int16_t>(b + 27, s.UVRotation);
    PutLE<int16_t>(b + 29, s.YRotation);
    b[31] = s.DoubleSided;
    b[32] = s.Flip;
    PutLE<int8_t>(b + 33, s.YOffset);
}

TKVS_ModelSide SideFromBytes(const uint8_t* b)
{
    TKVS_ModelSide s;
    s.Side = b[0];
    s.U1 = GetLE<int32_t>(b + 1);
    s.V1 = GetLE<int32_t>(b + 5);
    s.U2 = GetLE<int32_t>(b + 9);
    s.V2 = GetLE<int32_t>(b + 13);
    s.Depth = GetLE<int8_t>(b + 17);
    s.TexOffsetU = GetLE<int32_t>(b + 18);
    s.TexOffsetV = GetLE<int32_t>(b + 22);
    s.TextureSlot = b[26];
    s.UVRotation = GetLE<int16_t>(b + 27);
    s.YRotation = GetLE<int16_t>(b + 29);
    s.DoubleSided = b[31];
    s.Flip = b[32];
    s.YOffset = GetLE<int8_t>(b + 33);
    return s;
}

// HighIndex is inclusive. A string that fills the range leaves no terminating zero, so Dest can't
// be treated as a C string.
void CopyToCharArray(const std::string& S, char* Dest, int HighIndex)
{
    for (int i = 0; i <= HighIndex; ++i)
        Dest[i] = static_cast<size_t>(i) < S.size() ? S[static_cast<size_t>(i)] : '\0';
}

void ComputeFaceVertex(float& X, float& Y, float& Z, float& U, float& V,
                       const TKVS_ModelSide& Side)
{
    // Float conversions of the 32-bit fields happen first, so wide damaged values stay
    // finite instead of overflowing integer arithmetic.
    const float W = (static_cast<float>(Side.U2) + 1.0f - static_cast<float>(Side.U1)) / 16.0f;
    const float H = (static_cast<float>(Side.V2) + 1.0f - static_cast<float>(Side.V1)) / 16.0f;
    const float A = static_cast<float>(Side.U1) / 16.0f;
    // Rows count down from the top while v grows upward, hence the 15 - V2. Rows 0 .. 3 give H =
    // 0.25 and B = 0.75, which is v from 0.75 to 1, the top quarter.
    const float B = (15.0f - static_cast<float>(Side.V2)) / 16.0f;
    const float OU = static_cast<float>(Side.TexOffsetU) / 16.0f;
    const float OV = static_cast<float>(Side.TexOffsetV) / 16.0f;

    // Mirroring comes before scaling, while u and v still span 0 .. 1, so the picture flips inside
    // its own texel rectangle. Done later, it would pick texels from the opposite side of the
    // texture.
    if (Side.Flip == 1 || Side.Flip == 3)
        U = 1.0f - U;
    if (Side.Flip == 2 || Side.Flip == 3)
        V = 1.0f - V;
    U = U * W + A + OU;
    V = V * H + B + OV;

    {
        const float angle = DegToRadSingle(Side.UVRotation);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        // Both differences are taken before U is overwritten, as V needs the old U as well. At 90
        // degrees the corner (0, 0) goes to (0, 1).
        const float du = U - 0.5f;
        const float dv = V - 0.5f;
        U = c * du + s * dv + 0.5f;
        V = c * dv - s * du + 0.5f;
    }

    const float depth = static_cast<float>(Side.Depth) / 16.0f;
    // The texel rectangle also places the quad: columns run along x or z, rows along y, or along z
    // for the horizontal faces. Texture shift, flip and texture rotation do not move it.
    switch (Side.Side) {
    case 0:
    case 1:
        X = (X + 0.5f) * W - 0.5f + A;
        Y = (Y + 0.5f) * H - 0.5f + B;
        Z = depth;
        break;
    case 2:
    case 3:
        X = depth;
        Y = (Y + 0.5f) * H - 0.5f + B;
        Z = (Z + 0.5f) * W - 0.5f + A;
        break;
    default:
        X = (X + 0.5f) * W - 0.5f + A;
        Y = depth;
        Z = (Z + 0.5f) * H - 0.5f + B;
        break;
    }

    {
        // The turn is about the block's vertical axis, not the quad's own middle, and follows the
        // depth step, so a plane off the centre swings around. At 90 degrees the point x = 0, z =
        // 0.5 goes to x = 0.5, z = 0.
        const float angle = DegToRadSingle(Side.YRotation);
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float x = c * X + s * Z;
        const float z = c * Z - s * X;
        X = x;
        Z = z;
    }
    Y = Y + static_cast<float>(Side.YOffset) / 16.0f;
}

// ---------------------------------------------------------------------------

TKVS_Model::TKVS_Model(const std::string& Name)
{
    CopyToCharArray(Name, FName, KVS_ModelNameSize - 1);
    std::memcpy(FLoadedName, FName, sizeof(FName));
}

TKVS_Model::~TKVS_Model() = default;

TKVS_ModelSide* TKVS_Model::GetSide(int i)
{
    return &FSides[static_cast<size_t>(i)];
}

int TKVS_Model::SideCount() const
{
    return static_cast<int>(FSides.size());
}

namespace {

// Searches within the field's bounds because a name of exactly 20 characters has no zero to stop
// at; it then comes back whole.
std::string UpToZero(const char (&Field)[KVS_ModelNameSize])
{
    return std::string(Field, std::find(Field, Field + KVS_ModelNameSize, '\0'));
}

}  // namespace

std::string TKVS_Model::GetName() const
{
    return UpToZero(FName);
}

void TKVS_Model::SetName(const std::string& S)
{
    CopyToCharArray(S, FName, KVS_ModelNameSize - 1);
}

std::string TKVS_Model::GetLoadedName() const
{
    return UpToZero(FLoadedName);
}

void TKVS_Model::RestoreLoadedName()
{
    std::memcpy(FName, FLoadedName, sizeof(FName));
}

// The returned pointer, like those from GetSide, lasts only until the list next grows, shrinks or
// is replaced, since the sides lie directly in a vector. With last texels of 15 the quad spans (15
// + 1 - 0) / 16 = 1, the full face.
TKVS_ModelSide* TKVS_Model::AddSide()
{
    TKVS_ModelSide side;
    side.U2 = 15;
    side.V2 = 15;
    FSides.push_back(side);
    return &FSides.back();
}

// An index outside the list is ignored. Later sides move down by one, while the built vertices
// keep the old numbering until the next Build.
void TKVS_Model::DeleteSide(int i)
{
    if (i >= 0 && i < SideCount())
        FSides.erase(FSides.begin() + i);
}

void TKVS_Model::Build()
{
    const size_t sides = FSides.size();
    // Zero-filling gives skipped sides their collapsed quad and keeps quad q matched to side q.
    FVertices.assign(sides * KVS_FloatsPerSide, 0.0f);
    FQuadSlots.assign(sides, 0);
    float lo[3] = {999999.0f, 999999.0f, 999999.0f};
    float hi[3] = {-999999.0f, -999999.0f, -999999.0f};

    for (size_t q = 0; q < sides; ++q) {
        const TKVS_ModelSide& side = FSides[q];
        if (side.Side >= KVS_SlotCount) {
            // No template to build from: a collapsed quad that is never drawn.
            FQuadSlots[q] = KVS_NoSlot;
            continue;
        }
        // Copied unchecked, so a value above 5 may be recorded here. Such a quad still counts
        // towards the centre, but QuadBounds leaves it out.
        FQuadSlots[q] = side.TextureSlot;
        float* v = &FVertices[q * KVS_FloatsPerSide];
        std::memcpy(v, SideTemplates[side.Side], sizeof(float) * KVS_FloatsPerSide);
        for (int k = 0; k < 4; ++k) {
            float* p = v + 5 * k;
            ComputeFaceVertex(p[0], p[1], p[2], p[3], p[4], side);
            for (int a = 0; a < 3; ++a) {
                if (p[a] < lo[a])
                    lo[a] = p[a];
                if (p[a] > hi[a])
                    hi[a] = p[a];
            }
        }
    }
    // With no usable side the start limits remain and cancel out: 999999 + (-1999998) / 2 = 0, so
    // the centre falls on the origin.
    FCentre.X = lo[0] + (hi[0] - lo[0]) / 2.0f;
    FCentre.Y = lo[1] + (hi[1] - lo[1]) / 2.0f;
    FCentre.Z = lo[2] + (hi[2] - lo[2]) / 2.0f;
}

void TKVS_Model::LoadFromStream(TStream& Stream)
{
    char name[KVS_ModelNameSize];
    Stream.ReadBuffer(name, sizeof(name));
    const int32_t count = Stream.ReadValue<int32_t>();
    std::vector<TKVS_ModelSide> sides;
    // A zero or negative count gives a model without sides and is not an error.
    if (count >= 1) {
        // A count the data cannot hold means the record is damaged; checking first
        // keeps a bogus count from reserving gigabytes.
        if (BytesLeft(Stream) / KVS_SideRecordSize < count)
            throw EReadError("Stream read error");
        std::vector<uint8_t> raw(static_cast<size_t>(count) * KVS_SideRecordSize);
        Stream.ReadBuffer(raw.data(), raw.size());
        sides.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            sides.push_back(SideFromBytes(&raw[static_cast<size_t>(i) * KVS_SideRecordSize]));
    }
    // The members change only once all reads have succeeded, which is what leaves the model intact
    // when one throws. The vertices are not rebuilt here.
    std::memcpy(FName, name, sizeof(FName));
    std::memcpy(FLoadedName, name, sizeof(FName));
    FSides = std::move(sides);
}

// The record is assembled in memory and handed over in one write; two sides take 20 + 4 + 2 * 34 =
// 92 bytes.
void TKVS_Model::SaveToStream(TStream& Stream) const
{
    std::vector<uint8_t> raw(KVS_ModelNameSize + 4 + FSides.size() * KVS_SideRecordSize);
    std::memcpy(raw.data(), FName, KVS_ModelNameSize);
    PutLE<int32_t>(raw.data() + KVS_ModelNameSize, static_cast<int32_t>(FSides.size()));
    for (size_t i = 0; i < FSides.size(); ++i)
        SideToBytes(FSides[i], raw.data() + KVS_ModelNameSize + 4 + i * KVS_SideRecordSize);
    Stream.WriteBuffer(raw.data(), raw.size());
}

// ---------------------------------------------------------------------------

TKVS_ModelManager::TKVS_ModelManager() = default;

TKVS_ModelManager::~TKVS_ModelManager()
{
    FModels.clear();
    // Called explicitly so that its check for a lost context runs before the buffer object is
    // destroyed.
    FreeVBO();
}

// The list owns the model. The pointer survives further calls of Add, because only the owning
// pointers move when the list grows, but a load destroys the model.
TKVS_Model* TKVS_ModelManager::Add(const std::string& Name)
{
    FModels.push_back(std::make_unique<TKVS_Model>(Name));
    return FModels.back().get();
}

void TKVS_ModelManager::LoadFromFile(const std::string& FileName)
{
    TFileStream stream(FileName, fmOpenRead);
    LoadFromStream(stream);
}

void TKVS_ModelManager::SaveToFile(const std::string& FileName) const
{
    WriteDataFile(FileName, [this](TStream& Stream) { SaveToStream(Stream); });
}

// Replaces the list, leaving it empty if even the count can't be read. The count is not used to
// reserve memory, so an oversized one just ends at the first record that fails, and a negative one
// reads no models. Exceptions other than EReadError pass through.
void TKVS_ModelManager::LoadFromStream(TStream& Stream)
{
    int32_t count = 0;
    try {
        count = Stream.ReadValue<int32_t>();
    } catch (const EReadError&) {
        count = 0;  // not even a count: nothing to load
    }
    FModels.clear();
    for (int32_t i = 0; i < count; ++i) {
        auto model = std::make_unique<TKVS_Model>("");
        try {
            model->LoadFromStream(Stream);
        } catch (const EReadError&) {
            break;  // cut short: keep the complete models read so far
        }
        FModels.push_back(std::move(model));
    }
}

void TKVS_ModelManager::SaveToStream(TStream& Stream) const
{
    Stream.WriteValue<int32_t>(static_cast<int32_t>(FModels.size()));
    for (const auto& model : FModels)
        model->SaveToStream(Stream);
}

// The first pass builds the models and lays out their ranges, the second copies vertices and slots
// in the same order. Models of 3, 300 and 2 sides get the ranges (0, 3), (3, 255) and (258, 2).
// Called on its own, this renews slots, ranges and bounds but not the GL buffer or the vertices
// QuadVertices returns; Build keeps them in step.
bool TKVS_ModelManager::BuildGeometry(std::vector<float>& Vertices)
{
    Vertices.clear();
    if (FModels.empty())
        return false;
    FRanges.assign(FModels.size(), TKVS_ModelRange{});
    FQuadSlots.clear();
    size_t floats = 0;
    int32_t quad = 0;
    for (size_t i = 0; i < FModels.size(); ++i) {
        TKVS_Model& model = *FModels[i];
        model.Build();
        // The most sides a range counts: the rest stay in the model (and its file) but
        // neither go into the buffer nor cost a frame any time.
        const int32_t drawn = std::min(model.SideCount(), KVS_MaxDrawnSides);
        FRanges[i].First = quad;
        FRanges[i].Count = drawn;
        model.FFirstQuad = quad;
        quad += drawn;
        floats += static_cast<size_t>(drawn) * KVS_FloatsPerSide;
    }
    Vertices.reserve(floats);
    FBounds.assign(FModels.size(), TKVS_ModelBounds{});
    for (size_t i = 0; i < FModels.size(); ++i) {
        const TKVS_Model& model = *FModels[i];
        const size_t drawn = static_cast<size_t>(FRanges[i].Count);
        FBounds[i] = QuadBounds(model.FVertices.data(), model.FQuadSlots.data(), drawn);
        // Copies just the counted quads, as the next model's First assumes; copying all 300 sides
        // of a longer model would shift every quad after it.
        Vertices.insert(Vertices.end(), model.FVertices.begin(),
                        model.FVertices.begin() + static_cast<std::ptrdiff_t>(drawn * KVS_FloatsPerSide));
        FQuadSlots.insert(FQuadSlots.end(), model.FQuadSlots.begin(),
                          model.FQuadSlots.begin() + static_cast<std::ptrdiff_t>(drawn));
    }
    return true;
}

void TKVS_ModelManager::Build()
{
    std::vector<float> vertices;
    if (!BuildGeometry(vertices))
        return;
    // Must come before FBufferVertices is filled, because FreeVBO empties it, and after the
    // geometry succeeded, so that an empty list keeps the previous buffer.
    FreeVBO();
    FVBO = std::make_unique<TOGL_VBO>(3, static_cast<int32_t>(vertices.size() * sizeof(float)),
                                      vertices.data(), GL_STATIC_DRAW);
    FBufferVertices = std::move(vertices);
}

void TKVS_ModelManager::FreeVBO()
{
    if (FVBO && !OGLReady()) {
        // The context is gone and its objects with it; a GL call now would have no
        // context to go to.
        FVBO->Buffer = 0;
        FVBO->VAO = 0;
    }
    FVBO.reset();
    FBufferVertices.clear();
}

uint8_t TKVS_ModelManager::QuadTextureSlot(int q) const
{
    if (q < 0 || static_cast<size_t>(q) >= FQuadSlots.size())
        return KVS_NoSlot;
    return FQuadSlots[static_cast<size_t>(q)];
}

// The pointer reaches into the kept copy of the buffer and is valid until the next Build that
// replaces it or FreeVBO, after which this returns null.
const float* TKVS_ModelManager::QuadVertices(int q) const
{
    const size_t quads = FBufferVertices.size() / KVS_FloatsPerSide;
    if (q < 0 || static_cast<size_t>(q) >= quads)
        return nullptr;
    return &FBufferVertices[static_cast<size_t>(q) * KVS_FloatsPerSide];
}

// A model that draws nothing has a range, with a count of 0, yet its box is still not Bounded;
// callers have to test that flag before using Lo and Hi.
TKVS_ModelBounds TKVS_ModelManager::GetBounds(int ModelIndex) const
{
    TKVS_ModelRange range;
    if (!GetRange(ModelIndex, range) || static_cast<size_t>(ModelIndex) >= FBounds.size())
        return TKVS_ModelBounds{};
    return FBounds[static_cast<size_t>(ModelIndex)];
}

bool TKVS_ModelManager::GetRange(int ModelIndex, TKVS_ModelRange& Range) const
{
    // The ranges stay from the last build while the list may since have shrunk (a file
    // read in its place); a model that is gone has nothing to draw.
    if (ModelIndex < 0 || static_cast<size_t>(ModelIndex) >= FRanges.size() ||
        static_cast<size_t>(ModelIndex) >= FModels.size()) {
        Range = TKVS_ModelRange{};
        return false;
    }
    Range = FRanges[static_cast<size_t>(ModelIndex)];
    return true;
}

// Creates an empty manager without any GL call; one that already exists is destroyed along with
// its models and buffer.
void Init_KVS3_Models()
{
    Models = std::make_unique<TKVS_ModelManager>();
}

// Destroying the manager frees the shared buffer, so this belongs before the context is torn down;
// if the context is already gone, FreeVBO drops the object names first.
void Done_KVS3_Models()
{
    Models.reset();
}
