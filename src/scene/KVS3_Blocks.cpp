/*
 * Keeps the blocks, their shared tint palette and the two ways of drawing them. UpdateIDs turns
 * texture names and tints into tile and palette indexes, which drawing then trusts, so they must
 * be resolved again once the atlas list or the palette changes. FillBlockFaceDraws expands a block
 * into one record per quad; DrawFaces sends these to GL one by one, while a batch turns them into
 * triangles for a single call. A batch holds bare block pointers between Add and Flush, so the
 * blocks must outlive that span. The global Blocks, Models, PackedImage and OGL may be null, and
 * the drawing paths then skip work or fall back to defaults.
 */
#include <epoxy/gl.h>

#include "scene/KVS3_Blocks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Helpers.h"
#include "platform/Random.h"
#include "platform/Stream.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Shader.h"

// Null before Init_KVS3_Blocks and after Done_KVS3_Blocks, so users in this code test it first.
std::unique_ptr<TKVS_Blocks> Blocks;

namespace {

bool ValidSlot(int slot)
{
    return slot >= 0 && slot < KVS_SlotCount;
}

// Exact single-precision equality is equality of the bits, except that -0 equals +0;
// a NaN tint (only from a damaged file) matches a NaN of the same bits, so it cannot
// flood the palette.
uint32_t ChannelKey(float c)
{
    // -0 compares equal to 0, so this stores +0 over it: the bits 0x80000000 become 0 and both
    // zeros share one key.
    if (c == 0.0f)
        c = 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &c, sizeof bits);
    return bits;
}

TKVS_ColourKey ColourKey(const TKVS_Colour& c)
{
    return {ChannelKey(c.R), ChannelKey(c.G), ChannelKey(c.B)};
}

// Drops leading and trailing blanks and control characters.
std::string TrimName(const std::string& s)
{
    // The casts to unsigned char matter: where char is signed, the bytes of a UTF-8 letter are
    // negative and would count as blanks.
    size_t first = 0;
    size_t last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ')
        --last;
    return s.substr(first, last - first);
}

int32_t AtlasTileIndex(const std::string& name)
{
    // Without an atlas each name resolves to -1, the same answer as for a name that is not in the
    // list.
    if (!PackedImage || !PackedImage->SourceList)
        return -1;
    return PackedImage->SourceList->IndexOf(name);
}

}  // namespace

// ---------------------------------------------------------------------------

TKVS_Block::TKVS_Block() = default;
TKVS_Block::~TKVS_Block() = default;

void TKVS_Block::SetTexture(int Slot, const std::string& Name)
{
    if (!ValidSlot(Slot))
        return;
    // Cut before it is stored, so the name looked up in the atlas is the one that SaveToStream
    // writes.
    FTextures[Slot] = TextCharacters(Name, KVS_MaxTextureName);
    UpdateIDs();
}

const std::string& TKVS_Block::GetTexture(int Slot) const
{
    // Gives the returned reference something lasting to refer to when the slot is out of range.
    static const std::string none;
    return ValidSlot(Slot) ? FTextures[Slot] : none;
}

int32_t TKVS_Block::GetTexID(int Slot) const
{
    return ValidSlot(Slot) ? FTexIDs[Slot] : -1;
}

void TKVS_Block::SetColour(int Slot, const TKVS_Colour& Colour)
{
    if (!ValidSlot(Slot))
        return;
    FColours[Slot] = Colour;
    // Registers the new tint in the palette. The former one keeps its entry there, since other
    // blocks may hold its index.
    UpdateIDs();
}

TKVS_Colour TKVS_Block::GetColour(int Slot) const
{
    return ValidSlot(Slot) ? FColours[Slot] : TKVS_Colour{};
}

void TKVS_Block::SetModel(uint16_t ModelID)
{
    FModelID = ModelID;
    UpdateIDs();
}

void TKVS_Block::UpdateIDs()
{
    for (int slot = 0; slot < KVS_SlotCount; ++slot) {
        FTexIDs[slot] = AtlasTileIndex(FTextures[slot]);
        // Index 0 without a palette is harmless: FillBlockFaceDraws takes white when Blocks is
        // null.
        FColourIndexes[slot] = Blocks ? Blocks->ColourIndex(FColours[slot]) : 0;
    }
}

void FillBlockFaceDraws(const TKVS_Block& Block, std::vector<TKVS_FaceDraw>& Draws)
{
    // Emptied before the early return, so a caller that reuses the buffer never sees the faces of
    // the block before.
    Draws.clear();
    TKVS_ModelRange range;
    if (!Models || !Models->GetRange(Block.FModelID, range))
        return;
    for (int32_t q = range.First; q < range.First + range.Count; ++q) {
        const uint8_t slot = Models->QuadTextureSlot(q);
        // A skipped quad leaves a gap, so the list can be shorter than range.Count; each record
        // therefore carries its own quad number.
        if (!ValidSlot(slot))
            continue;
        TKVS_FaceDraw draw;
        draw.Quad = q;
        draw.TexID = Block.FTexIDs[slot];
        draw.Colour = Blocks ? Blocks->PaletteColour(Block.FColourIndexes[slot]) : TKVS_Colour{};
        Draws.push_back(draw);
    }
}

std::vector<TKVS_FaceDraw> BlockFaceDraws(const TKVS_Block& Block)
{
    std::vector<TKVS_FaceDraw> draws;
    FillBlockFaceDraws(Block, draws);
    return draws;
}

void TKVS_Block::DrawFaces(int32_t IDLocation, int32_t ColLocation) const
{
    // Scenes draw hundreds of blocks a frame; one buffer serves them all.
    static std::vector<TKVS_FaceDraw> draws;
    FillBlockFaceDraws(*this, draws);
    for (const TKVS_FaceDraw& draw : draws) {
        glUniform1i(IDLocation, draw.TexID);
        glUniform3f(ColLocation, draw.Colour.R, draw.Colour.G, draw.Colour.B);
        // Every quad owns four consecutive vertices of the bound model buffer: quad 3 draws
        // vertices 12 to 15.
        glDrawArrays(GL_POLYGON, 4 * draw.Quad, 4);
    }
}

void TKVS_Block::DrawFaces() const
{
    // The locations belong to the program in use; they only change when a program is
    // linked, so one look-up per program object is enough.
    static GLint cachedProgram = 0;
    static GLint idLocation = -1;
    static GLint colLocation = -1;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // Program 0 means that none is in use, so there are no uniforms to set.
    if (program == 0)
        return;
    if (program != cachedProgram) {
        cachedProgram = program;
        idLocation = glGetUniformLocation(static_cast<GLuint>(program), "ID");
        colLocation = glGetUniformLocation(static_cast<GLuint>(program), "col");
    }
    DrawFaces(idLocation, colLocation);
}

void TKVS_Block::Draw(TGLSL_Program& Program) const
{
    TKVS_ModelRange range;
    // GetRange has to succeed before GetModel is dereferenced below, and returning here leaves the
    // matrix stack untouched.
    if (!Models || !Models->GetRange(FModelID, range) || !OGL)
        return;
    const TKVS_Centre& centre = Models->GetModel(FModelID)->FCentre;
    OGL->PushMatrix();
    OGL->Translate(-centre.X, -centre.Y, -centre.Z);
    // Must come between the translation and the pop. The draw uses the uploaded matrices, so the
    // stack can be restored before it.
    Program.UploadMatrices();
    OGL->PopMatrix();
    DrawFaces();
}

// ---------------------------------------------------------------------------

void AppendBlockFaces(const TKVS_Block& Block, const TMatrix& Model,
                         std::vector<TKVS_BlockFace>& Out)
{
    static std::vector<TKVS_FaceDraw> draws;
    // Leaves draws empty when Models is null, which is why the loop can use Models without a test.
    FillBlockFaceDraws(Block, draws);
    for (const TKVS_FaceDraw& draw : draws) {
        const float* quad = Models->QuadVertices(draw.Quad);
        if (!quad)
            continue;  // not in the buffer the per-face path draws from
        TKVS_BlockFace& face = Out.emplace_back();
        std::memcpy(face.Model, &Model[0][0], sizeof(face.Model));
        for (int k = 0; k < 4; ++k) {
            // A vertex is five floats, position then texture coordinates: corner 2 starts at float
            // 10 of the quad.
            const float* vertex = quad + 5 * k;
            face.Positions[3 * k] = vertex[0];
            face.Positions[3 * k + 1] = vertex[1];
            face.Positions[3 * k + 2] = vertex[2];
            face.TexCoords[2 * k] = vertex[3];
            face.TexCoords[2 * k + 1] = vertex[4];
        }
        face.TexID = draw.TexID;
        face.Tint[0] = draw.Colour.R;
        face.Tint[1] = draw.Colour.G;
        face.Tint[2] = draw.Colour.B;
    }
}

namespace {

// Pixels a rasteriser may move a corner by: more than any subpixel grid.
constexpr double kCornerSlack = 0.125;
// A bound on the relative rounding of a float transform, with a wide margin.
constexpr double kRounding = 1e-5;

}  // namespace

// Matrices are column by column, so row r of column c is at c * 4 + r. Mag adds the absolute
// products because rounding follows the size of the terms and not of their sum: products 3 and -3
// give 0 in PM but 6 in Mag.
TKVS_ClipTransform MakeClipTransform(const float* Model, const float* Proj)
{
    TKVS_ClipTransform t;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0, size = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += static_cast<double>(Proj[k * 4 + r]) * Model[c * 4 + k];
                size += std::abs(static_cast<double>(Proj[k * 4 + r]) * Model[c * 4 + k]);
            }
            t.PM[c * 4 + r] = sum;
            t.Mag[c * 4 + r] = size;
        }
    return t;
}

namespace {

// The clip coordinates of a point and the bound on their rounding; Size gives the
// magnitudes the rounding is taken for (the point's own, or larger).
void ClipPoint(const TKVS_ClipTransform& t, const float* v, const float* Size, double* clip,
               double* tol)
{
    const double* pm = t.PM;
    const double* mag = t.Mag;
    for (int r = 0; r < 4; ++r) {
        // The point's fourth coordinate is 1, so the last column is added as it is. Where the
        // magnitudes below add up to 200, the tolerance is 0.002.
        clip[r] = pm[r] * v[0] + pm[4 + r] * v[1] + pm[8 + r] * v[2] + pm[12 + r];
        tol[r] = kRounding * (mag[r] * std::abs(Size[0]) + mag[4 + r] * std::abs(Size[1]) +
                              mag[8 + r] * std::abs(Size[2]) + mag[12 + r]);
    }
}

}  // namespace

TKVS_FaceSight SureFaceSight(const TKVS_BlockFace& Face, const float* Proj, double ViewW,
                             double ViewH)
{
    // Makes the transform anew for each call; for several faces of one block, make it once and use
    // the other overload.
    return SureFaceSight(Face, MakeClipTransform(Face.Model, Proj), ViewW, ViewH);
}

bool SurelyOutsideView(const TKVS_ModelBounds& Bounds, const TKVS_ClipTransform& Clip)
{
    // Without known bounds nothing can be ruled out, so the block goes on to the face tests.
    if (!Bounds.Bounded)
        return false;
    // Each clip coordinate is linear in the point, so beyond a side at every corner means
    // beyond it everywhere in the box; the rounding bound is taken at the box's largest
    // magnitudes, which bound that of every point in it, and a little more covers the
    // rounding of this test itself.
    float size[3];
    for (int a = 0; a < 3; ++a)
        size[a] = std::max(std::abs(Bounds.Lo[a]), std::abs(Bounds.Hi[a]));
    double clip[8][4], tol[8][4];
    for (int k = 0; k < 8; ++k) {
        // The three low bits of k pick the low or high end per axis: k = 5 (binary 101) is high X,
        // low Y, high Z.
        const float corner[3] = {(k & 1) ? Bounds.Hi[0] : Bounds.Lo[0],
                                 (k & 2) ? Bounds.Hi[1] : Bounds.Lo[1],
                                 (k & 4) ? Bounds.Hi[2] : Bounds.Lo[2]};
        ClipPoint(Clip, corner, size, clip[k], tol[k]);
    }
    for (int axis = 0; axis < 3; ++axis)
        for (const double side : {1.0, -1.0}) {
            // All eight corners must be beyond the same side. A box with some corners past the
            // left and the others past the top is kept, as it may still cross the view.
            bool allBeyond = true;
            for (int k = 0; k < 8 && allBeyond; ++k)
                allBeyond = side * clip[k][axis] - clip[k][3] >
                            (tol[k][axis] + tol[k][3]) * (1.0 + kRounding);
            if (allBeyond)
                return true;
        }
    return false;
}

// Tests first whether the face is out of view, then its winding. A doubtful case ends as Unsure,
// which makes the batch draw the face: a wrong Unsure costs time, a wrong certain answer would
// lose pixels.
TKVS_FaceSight SureFaceSight(const TKVS_BlockFace& Face, const TKVS_ClipTransform& Clip,
                             double ViewW, double ViewH)
{
    double clip[4][4], tol[4][4];
    for (int k = 0; k < 4; ++k) {
        const float* v = Face.Positions + 3 * k;
        ClipPoint(Clip, v, v, clip[k], tol[k]);
    }
    // Every corner beyond one side of the view volume: nothing of it is drawn.
    for (int axis = 0; axis < 3; ++axis)
        for (const double side : {1.0, -1.0}) {
            bool allBeyond = true;
            // With side 1 this asks for x > w, with side -1 for x < -w. For x = 5 and w = 2 the
            // first difference is 3, beyond the right side if the tolerances add up to less.
            for (int k = 0; k < 4 && allBeyond; ++k)
                allBeyond = side * clip[k][axis] - clip[k][3] > tol[k][axis] + tol[k][3];
            if (allBeyond)
                return TKVS_FaceSight::Outside;
        }
    // The winding only of corners well inside the depth range and near the view, so
    // that no rasteriser clips the outline.
    double x[4], y[4], slack[4];
    for (int k = 0; k < 4; ++k) {
        // The smallest w that rounding allows. The conditions below are written as negations so
        // that a NaN also ends as Unsure.
        const double w = clip[k][3] - tol[k][3];
        if (!(w > 0.0) || !(std::abs(clip[k][2]) + tol[k][2] < w) ||
            !(std::abs(clip[k][0]) + tol[k][0] < 2.0 * w) ||
            !(std::abs(clip[k][1]) + tol[k][1] < 2.0 * w))
            return TKVS_FaceSight::Unsure;
        // Pixels from the middle of the view: clip x 1 with w 2 in a view 800 wide gives 200. Y
        // points up, so a positive area below means counter-clockwise.
        x[k] = clip[k][0] / clip[k][3] * ViewW * 0.5;
        y[k] = clip[k][1] / clip[k][3] * ViewH * 0.5;
        // How far rounding can move the divided corner, in pixels.
        const double dx = (tol[k][0] + std::abs(clip[k][0]) * tol[k][3] / w) / w * ViewW * 0.5;
        const double dy = (tol[k][1] + std::abs(clip[k][1]) * tol[k][3] / w) / w * ViewH * 0.5;
        slack[k] = kCornerSlack + std::max(dx, dy);
    }
    // Every triangle of three corners winds the same way, beyond what moving the corners
    // by their slack could turn, whichever way the outline is cut into triangles.
    int winding = 0;
    // The corner triples are 0 1 2, 1 2 3, 2 3 0 and 3 0 1, which covers the cuts along both
    // diagonals.
    for (int k = 0; k < 4; ++k) {
        const int a = k, b = (k + 1) % 4, c = (k + 2) % 4;
        const double ax = x[b] - x[a], ay = y[b] - y[a];
        const double bx = x[c] - x[a], by = y[c] - y[a];
        // Twice the signed area. Corners (0,0), (10,0), (10,10) give 100; with a slack of 0.125
        // the bound is 7.5 + 0.125 = 7.625, so the winding is sure.
        const double area = ax * by - ay * bx;
        const double e = std::max({slack[a], slack[b], slack[c]});
        // Each difference of two corners can be off by 2e. In the two products that adds at most
        // 2e times the four magnitudes, plus twice (2e) squared, which is 8e squared.
        const double bound =
            2.0 * e * (std::abs(ax) + std::abs(ay) + std::abs(bx) + std::abs(by)) + 8.0 * e * e;
        const int sure = area > bound ? 1 : area < -bound ? -1 : 0;
        // Catches nearly edge-on triangles, and bent or hollow outlines whose triples wind in
        // different directions.
        if (sure == 0 || (winding != 0 && sure != winding))
            return TKVS_FaceSight::Unsure;
        winding = sure;
    }
    return winding > 0 ? TKVS_FaceSight::CounterClockwise : TKVS_FaceSight::Clockwise;
}

// Each of the six vertices repeats the matrix, tile and tint of its face, because one draw call
// for many faces leaves no place to set uniforms between them.
void AppendFaceTriangles(const TKVS_BlockFace& Face, std::vector<TKVS_FaceVertex>& Out)
{
    for (const int k : {1, 2, 0, 2, 3, 0}) {
        TKVS_FaceVertex& v = Out.emplace_back();
        std::memcpy(v.Model, Face.Model, sizeof(v.Model));
        std::memcpy(v.Position, Face.Positions + 3 * k, sizeof(v.Position));
        std::memcpy(v.TexCoord, Face.TexCoords + 2 * k, sizeof(v.TexCoord));
        v.TexID = Face.TexID;
        std::memcpy(v.Tint, Face.Tint, sizeof(v.Tint));
    }
}

namespace {

// One vertex input of the batched program. Its place in FaceAttribs is its attribute index, so
// names and pointers must stay in the same order.
struct TFaceAttrib {
    const char* Name;
    int Floats;
    size_t Offset;
    // Integer inputs need glVertexAttribIPointer; the plain call would hand the shader a converted
    // float.
    bool Integer;
};

// The matrix goes in as four columns, 16 bytes apart. The other inputs start at bytes 64, 76, 84
// and 88 of the 100-byte vertex, so a change to TKVS_FaceVertex must be matched here.
const TFaceAttrib FaceAttribs[] = {
    {"ModelCol0", 4, offsetof(TKVS_FaceVertex, Model), false},
    {"ModelCol1", 4, offsetof(TKVS_FaceVertex, Model) + 16, false},
    {"ModelCol2", 4, offsetof(TKVS_FaceVertex, Model) + 32, false},
    {"ModelCol3", 4, offsetof(TKVS_FaceVertex, Model) + 48, false},
    {"v", 3, offsetof(TKVS_FaceVertex, Position), false},
    {"t1", 2, offsetof(TKVS_FaceVertex, TexCoord), false},
    {"Tile", 1, offsetof(TKVS_FaceVertex, TexID), true},
    {"Tint", 3, offsetof(TKVS_FaceVertex, Tint), false},
};

}  // namespace

// Each early return leaves FProgram null, which makes Batched false and sends Add down the
// per-face path.
TKVS_BlockBatch::TKVS_BlockBatch(TGLSL_Program* PerFace, int32_t IDLocation,
                                 int32_t ColLocation, const std::string& ShaderBase)
    : FPerFace(PerFace), FIDLocation(IDLocation), FColLocation(ColLocation)
{
    if (!PerFace || !PerFace->ErrorText.empty())
        return;
    // Without the batched program the per-face path serves.
    std::vector<const char*> names;
    for (const TFaceAttrib& a : FaceAttribs)
        names.push_back(a.Name);
    std::unique_ptr<TGLSL_Program> program = MakeVariantProgram(ShaderBase, "BATCHED", names);
    if (!program)
        return;
    const GLuint id = static_cast<GLuint>(program->ProgramID);
    FProjLocation = glGetUniformLocation(id, "ProjMatrix");
    FRowSizeLocation = glGetUniformLocation(id, "RowSize");

    glGenVertexArrays(1, &FVAO);
    glGenBuffers(1, &FBuffer);
    glBindVertexArray(FVAO);
    // Has to be bound before the pointer calls: each one records the buffer bound at that moment
    // in the vertex array.
    glBindBuffer(GL_ARRAY_BUFFER, FBuffer);
    for (size_t i = 0; i < std::size(FaceAttribs); ++i) {
        const TFaceAttrib& a = FaceAttribs[i];
        const GLuint index = static_cast<GLuint>(i);
        const void* offset = reinterpret_cast<const void*>(a.Offset);
        glEnableVertexAttribArray(index);
        if (a.Integer)
            glVertexAttribIPointer(index, a.Floats, GL_INT, sizeof(TKVS_FaceVertex), offset);
        else
            glVertexAttribPointer(index, a.Floats, GL_FLOAT, GL_FALSE,
                                  sizeof(TKVS_FaceVertex), offset);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Handed over only when the vertex array is complete, since a set FProgram is what turns
    // batching on.
    FProgram = program.release();
    FPerFace->Use();
}

TKVS_BlockBatch::~TKVS_BlockBatch()
{
    // The names are still 0 when the constructor left early, and then nothing is deleted.
    if (FVAO)
        glDeleteVertexArrays(1, &FVAO);
    if (FBuffer)
        glDeleteBuffers(1, &FBuffer);
    delete FProgram;
}

void TKVS_BlockBatch::AddCentred(const TKVS_Block& Block)
{
    if (!Batched()) {
        if (FPerFace)
            Block.Draw(*FPerFace);
        return;
    }
    TKVS_ModelRange range;
    if (!Models || !Models->GetRange(Block.FModelID, range) || !OGL)
        return;
    // The same matrix operations as Draw, so the matrix is the same to the bit.
    const TKVS_Centre& centre = Models->GetModel(Block.FModelID)->FCentre;
    OGL->PushMatrix();
    OGL->Translate(-centre.X, -centre.Y, -centre.Z);
    // The matrix is copied, because the pop below changes it; the block is kept only by address.
    // Its textures, tints and model are read in Flush, so a change made before then shows in the
    // draw.
    FBlocks.push_back({&Block, OGL->ModelMatrix});
    OGL->PopMatrix();
}

void TKVS_BlockBatch::Add(const TKVS_Block& Block)
{
    if (!Batched()) {
        if (FPerFace) {
            FPerFace->UploadMatrices();
            Block.DrawFaces(FIDLocation, FColLocation);
        }
        return;
    }
    // The model index is not checked here; FillBlockFaceDraws yields no faces for one outside the
    // last build.
    if (Models && OGL)
        FBlocks.push_back({&Block, OGL->ModelMatrix});
}

// Reads the GL state once for the whole batch, so culling, front face, viewport and projection
// must be the same for all blocks added since the last Flush.
void TKVS_BlockBatch::MakeSeenFaces()
{
    FFaces.clear();
    const bool culling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    GLint mode = GL_BACK, front = GL_CCW, viewport[4] = {};
    glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    glGetIntegerv(GL_FRONT_FACE, &front);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The winding that GL counts as the front under the current setting.
    const TKVS_FaceSight frontSight =
        front == GL_CW ? TKVS_FaceSight::Clockwise : TKVS_FaceSight::CounterClockwise;
    const float* proj = &OGL->ProjMatrix[0][0];
    auto unseen = [&](const TKVS_BlockFace& Face, const TKVS_ClipTransform& Clip) {
        const TKVS_FaceSight sight = SureFaceSight(Face, Clip, viewport[2], viewport[3]);
        if (sight == TKVS_FaceSight::Outside)
            return true;
        // With culling off both sides are drawn, so only a face outside the view can be dropped.
        if (!culling || sight == TKVS_FaceSight::Unsure)
            return false;
        if (mode == GL_FRONT_AND_BACK)
            return true;
        // With GL_BACK culled and GL_CCW in front, a clockwise face compares false with false and
        // is dropped; a counter-clockwise one compares false with true and is kept.
        return (mode == GL_FRONT) == (sight == frontSight);
    };
    for (const TPlaced& placed : FBlocks) {
        const TKVS_ClipTransform clip = MakeClipTransform(&placed.Model[0][0], proj);
        // Comes before the faces are made, so a block out of view costs only one transform and
        // eight corners.
        if (SurelyOutsideView(Models->GetBounds(placed.Block->FModelID), clip))
            continue;
        const size_t first = FFaces.size();
        AppendBlockFaces(*placed.Block, placed.Model, FFaces);
        // Closes the gaps in place and keeps the order: of faces A, B, C with B unseen, C moves to
        // B's place and the resize cuts the tail. Order decides which of two faces at equal depth
        // or with blending wins.
        size_t kept = first;
        for (size_t f = first; f < FFaces.size(); ++f)
            if (!unseen(FFaces[f], clip)) {
                if (kept != f)
                    FFaces[kept] = FFaces[f];
                ++kept;
            }
        FFaces.resize(kept);
    }
    FBlocks.clear();
}

void TKVS_BlockBatch::Flush()
{
    if (FBlocks.empty())
        return;
    // Tests FProgram and not Batched, so blocks noted before ForcePerFace was switched on are
    // still drawn.
    if (FProgram && OGL && Models) {
        FProgram->Use();
        glUniformMatrix4fv(FProjLocation, 1, GL_FALSE, &OGL->ProjMatrix[0][0]);
        glUniform1i(FRowSizeLocation, PackedImage ? PackedImage->TilesPerRow : 0);
        MakeSeenFaces();
        glBindVertexArray(FVAO);
        glBindBuffer(GL_ARRAY_BUFFER, FBuffer);
        FVertices.clear();
        for (const TKVS_BlockFace& face : FFaces)
            AppendFaceTriangles(face, FVertices);
        // The buffer is kept and refilled: allocating it anew each frame costs more.
        const size_t bytes = FVertices.size() * sizeof(TKVS_FaceVertex);
        // A first flush of 600 vertices allocates 60000 bytes. A later one of 60 vertices
        // overwrites the first 6000, and the draw count keeps the old remainder from being drawn.
        if (bytes > FBufferBytes) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), FVertices.data(),
                         GL_STREAM_DRAW);
            FBufferBytes = bytes;
        } else if (bytes > 0) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), FVertices.data());
        }
        if (!FVertices.empty())
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(FVertices.size()));
        // Puts back the program and the model buffer, which the per-face path and the next Add
        // rely on.
        if (FPerFace)
            FPerFace->Use();
        if (Models && Models->VBO())
            Models->VBO()->Bind();
    }
    // Runs even when nothing could be drawn, so no block pointer is carried into the next frame.
    Discard();
}

// Reads the whole record into locals first. A read that throws halfway thus leaves the block as it
// was and registers no tint.
void TKVS_Block::LoadFromStream(TStream& Stream)
{
    std::string name;
    ReadRawStr16(Stream, name);
    const uint16_t id = Stream.ReadValue<uint16_t>();
    const uint16_t data = Stream.ReadValue<uint16_t>();
    std::string textures[KVS_SlotCount];
    for (std::string& texture : textures) {
        ReadRawStr16(Stream, texture);
        texture = TextCharacters(texture, KVS_MaxTextureName);
    }
    const uint8_t flags = Stream.ReadValue<uint8_t>();
    float colours[KVS_SlotCount * 3];
    Stream.ReadBuffer(colours, sizeof(colours));
    const uint16_t model = Stream.ReadValue<uint16_t>();

    FName = TrimName(name);
    FLoadedName = FName;
    FID = id;
    FData = data;
    for (int slot = 0; slot < KVS_SlotCount; ++slot) {
        FTextures[slot] = std::move(textures[slot]);
        FColours[slot] = {colours[3 * slot], colours[3 * slot + 1], colours[3 * slot + 2]};
    }
    FFlags = flags;
    FModelID = model;
    // Last, as it needs the new texture names and tints in place.
    UpdateIDs();
}

// The order and widths must match LoadFromStream. Tile and palette indexes are not written, since
// UpdateIDs derives them again after reading.
void TKVS_Block::SaveToStream(TStream& Stream) const
{
    WriteRawStr16(FName, Stream);
    Stream.WriteValue<uint16_t>(FID);
    Stream.WriteValue<uint16_t>(FData);
    for (const std::string& texture : FTextures)
        WriteRawStr16(texture, Stream);
    Stream.WriteValue<uint8_t>(FFlags);
    for (const TKVS_Colour& colour : FColours) {
        Stream.WriteValue<float>(colour.R);
        Stream.WriteValue<float>(colour.G);
        Stream.WriteValue<float>(colour.B);
    }
    Stream.WriteValue<uint16_t>(FModelID);
}

// ---------------------------------------------------------------------------

TKVS_Blocks::TKVS_Blocks() = default;
TKVS_Blocks::~TKVS_Blocks() = default;

// The list owns the block. The returned pointer survives later additions, because the vector moves
// only the owning pointers, but it dies when the list is loaded anew or destroyed.
TKVS_Block* TKVS_Blocks::AddBlock(const std::string& Name, uint16_t ID, uint16_t Data)
{
    FBlocks.push_back(std::make_unique<TKVS_Block>());
    TKVS_Block* block = FBlocks.back().get();
    block->FName = Name;
    block->FLoadedName = Name;
    block->FID = ID;
    block->FData = Data;
    block->UpdateIDs();
    return block;
}

TKVS_Block* TKVS_Blocks::Find(uint16_t ID, uint16_t Data)
{
    for (const auto& block : FBlocks)
        if (block->FID == ID && block->FData == Data)
            return block.get();
    return nullptr;
}

TKVS_Block* TKVS_Blocks::RandomBlock(const TKVS_Block* Exclude)
{
    const int n = Count();
    if (n == 0)
        return nullptr;
    // A single block is returned even if it is Exclude or has ID 0.
    if (n == 1)
        return FBlocks[0].get();
    bool anyEligible = false;
    TKVS_Block* firstOther = nullptr;
    // Looks for one block that the draw below can accept and, on the way, notes the first that is
    // not Exclude as the fallback.
    for (const auto& block : FBlocks) {
        if (block.get() == Exclude)
            continue;
        if (!firstOther)
            firstOther = block.get();
        if (block->FID != 0) {
            anyEligible = true;
            break;
        }
    }
    // Without a block to pick the draw below would never end.
    if (!anyEligible)
        return firstOther;
    for (;;) {
        TKVS_Block* b = FBlocks[static_cast<size_t>(Random(n))].get();
        if (b == Exclude)
            continue;
        // Rejects half of the picks whatever the block, so the odds stay equal; it only changes
        // how many numbers are taken from Random.
        if (Random(2) != 0)
            continue;
        if (b->FID == 0)
            continue;
        return b;
    }
}

// To be called when the atlas list has changed, because each block keeps the tile indexes it
// resolved earlier.
void TKVS_Blocks::UpdateAllIDs()
{
    for (const auto& block : FBlocks)
        block->UpdateIDs();
}

size_t TKVS_ColourKeyHash::operator()(const TKVS_ColourKey& Key) const
{
    const uint64_t rg = (static_cast<uint64_t>(Key.R) << 32) | Key.G;
    // The product is formed before the exclusive or, and its unsigned overflow simply wraps. Two
    // colours with the same hash still stay apart through the key's comparison.
    return std::hash<uint64_t>()(rg * 0x9E3779B97F4A7C15ull ^ Key.B);
}

// Offers the palette's present size as the index. With three colours stored, a new one gets 3 and
// is then appended at that place; a known one keeps its old index. Map and palette must therefore
// grow and be cleared together.
int32_t TKVS_Blocks::ColourIndex(const TKVS_Colour& Colour)
{
    const auto [it, added] =
        FPaletteIndex.try_emplace(ColourKey(Colour), static_cast<int32_t>(FPalette.size()));
    if (added)
        FPalette.push_back(Colour);
    return it->second;
}

TKVS_Colour TKVS_Blocks::PaletteColour(int32_t Index) const
{
    if (Index < 0 || static_cast<size_t>(Index) >= FPalette.size())
        return TKVS_Colour{};
    return FPalette[static_cast<size_t>(Index)];
}

void TKVS_Blocks::LoadFromFile(const std::string& FileName)
{
    TFileStream stream(FileName, fmOpenRead);
    LoadFromStream(stream);
}

void TKVS_Blocks::SaveToFile(const std::string& FileName) const
{
    WriteDataFile(FileName, [this](TStream& Stream) { SaveToStream(Stream); });
}

void TKVS_Blocks::LoadFromStream(TStream& Stream)
{
    // Emptied before the blocks are read, because each block's UpdateIDs registers its tints while
    // it loads; clearing afterwards would leave their indexes pointing at nothing.
    FPalette.clear();
    FPaletteIndex.clear();
    int32_t count = 0;
    try {
        count = Stream.ReadValue<int32_t>();
    } catch (const EReadError&) {
        count = 0;  // not even a count: nothing to load
    }
    // Destroys the former blocks, so pointers from GetBlock, AddBlock or Find end here, as do
    // those waiting in a batch.
    FBlocks.clear();
    // A negative count loads nothing, and one that is too large ends at the first record that
    // cannot be read in full.
    for (int32_t i = 0; i < count; ++i) {
        auto block = std::make_unique<TKVS_Block>();
        try {
            block->LoadFromStream(Stream);
        } catch (const EReadError&) {
            break;  // cut short: keep the complete blocks read so far
        }
        // Added only once complete; a record cut short is freed with its local owner.
        FBlocks.push_back(std::move(block));
    }
}

void TKVS_Blocks::SaveToStream(TStream& Stream) const
{
    Stream.WriteValue<int32_t>(static_cast<int32_t>(FBlocks.size()));
    for (const auto& block : FBlocks)
        block->SaveToStream(Stream);
}

void Init_KVS3_Blocks()
{
    // Replaces a list that already exists, along with its blocks and palette.
    Blocks = std::make_unique<TKVS_Blocks>();
}

void Done_KVS3_Blocks()
{
    Blocks.reset();
}
