// Logic of the GL framework that needs no GPU: matrices in the row-vector convention,
// the model operations of the context, the matrix stack, version texts, the vertex
// layout, shader text and link reports, and the multisample search.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <QSurfaceFormat>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/Stream.h"
#include "z8/VectorGeometry.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Shader.h"
#include "z8/Z8_Stack.h"

namespace {

// Small value type for a position before or after a transform. It has no w, since Transform takes
// w as 1 on input and divides it out of the result.
struct Point {
    float x, y, z;
};

// p x M from the 16 floats in memory, row by row: independent of GLM's own operators.
Point Transform(const TMatrix& m, Point p)
{
    // The pointer walks all 16 floats in storage order, so element row * 4 + column is the entry a
    // row vector meets and the translation sits at 12, 13 and 14.
    const float* f = &m[0][0];
    float out[4];
    // The last term has no factor because the point's w is 1. Without it translations would
    // vanish.
    for (int c = 0; c < 4; ++c)
        out[c] = p.x * f[0 * 4 + c] + p.y * f[1 * 4 + c] + p.z * f[2 * 4 + c] + f[3 * 4 + c];
    // For model matrices the fourth output is 1 and the division changes nothing. For a
    // perspective matrix it is the depth, and the division gives the projected point.
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// The tolerance is absolute and there because a rotation by 90 degrees gives a cosine of about
// 1e-8 or so instead of a clean 0.
void ExpectPoint(Point got, Point want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// Compares storage element by element, so a reported index splits into row i / 4 and column i % 4:
// element 12 is m[3][0], the x translation.
void ExpectMatrix(const TMatrix& got, const TMatrix& want)
{
    const float* g = &got[0][0];
    const float* w = &want[0][0];
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(g[i], w[i], 1e-5f) << "element " << i;
}

// ------------------------------------------------------------------ model operations

struct ModelCase {
    const char* Name;
    // Runs on a context object that has just been reset, so the listed calls alone decide the
    // resulting ModelMatrix.
    std::function<void(TOGL&)> Ops;
    Point In, Out;
};

class ModelOperations : public ::testing::TestWithParam<ModelCase> {};

// No window or Init is needed here: the model operations work on the ModelMatrix member alone, and
// the test reads it back from there.
TEST_P(ModelOperations, MapPointsAsClassicGLDoes)
{
    TOGL ogl(0.1, 100, 45);
    ogl.Translate(5, 5, 5);  // the reset must clear this
    ogl.ResetModelMatrix();
    GetParam().Ops(ogl);
    ExpectPoint(Transform(ogl.ModelMatrix, GetParam().In), GetParam().Out);
}

// The operation called last meets the point first. TranslateThenScale takes x = 1 to 2 and then to
// 3, while ScaleThenTranslate moves it to 2 and then doubles it to 4. TranslateRotateScale goes
// from (1,0,0) to (3,0,0), (0,3,0) and finally (10,3,0). The case names become part of the test
// names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelOperations,
    ::testing::Values(
        ModelCase{"RotateZ90", [](TOGL& o) { o.Rotate(0, 0, 1, 90); }, {1, 0, 0}, {0, 1, 0}},
        ModelCase{"RotateUnnormalisedAxis", [](TOGL& o) { o.Rotate(0, 0, 7, 90); }, {1, 0, 0}, {0, 1, 0}},
        ModelCase{"RotateX90", [](TOGL& o) { o.Rotate(1, 0, 0, 90); }, {0, 1, 0}, {0, 0, 1}},
        ModelCase{"RotateY90", [](TOGL& o) { o.Rotate(0, 1, 0, 90); }, {0, 0, 1}, {1, 0, 0}},
        ModelCase{"TranslateThenScale", [](TOGL& o) { o.Translate(1, 0, 0); o.Scale(2, 2, 2); },
                  {1, 0, 0}, {3, 0, 0}},
        ModelCase{"ScaleThenTranslate", [](TOGL& o) { o.Scale(2, 2, 2); o.Translate(1, 0, 0); },
                  {1, 0, 0}, {4, 0, 0}},
        ModelCase{"TranslateRotateScale",
                  [](TOGL& o) { o.Translate(10, 0, 0); o.Rotate(0, 0, 1, 90); o.Scale(3, 1, 1); },
                  {1, 0, 0}, {10, 3, 0}},
        ModelCase{"PushTranslatePop",
                  [](TOGL& o) { o.Translate(1, 2, 3); o.PushMatrix(); o.Translate(9, 9, 9); o.PopMatrix(); },
                  {0, 0, 0}, {1, 2, 3}},
        ModelCase{"PopOfEmptyStackIsIdentity", [](TOGL& o) { o.Translate(1, 2, 3); o.PopMatrix(); },
                  {4, 5, 6}, {4, 5, 6}}),
    [](const auto& testCase) { return std::string(testCase.param.Name); });

TEST(VectorGeometry, TranslationSitsInTheFourthRowAndMultiplyAppliesLeftFirst)
{
    // The three offsets differ from each other, so a swapped axis or a transposed matrix shows up
    // at once.
    const TMatrix t = CreateTranslationMatrix(AffineVectorMake(7, 8, 9));
    const float* f = &t[0][0];
    EXPECT_EQ(f[12], 7);
    EXPECT_EQ(f[13], 8);
    EXPECT_EQ(f[14], 9);
    // With a scale of 2 the two orders give different points. Translating first takes (1,0,0) to
    // (8,8,9) and then doubles it to (16,16,18).
    const TMatrix s = CreateScaleMatrix(AffineVectorMake(2, 2, 2));
    // t x s: translate first, then scale.
    ExpectPoint(Transform(MatrixMultiply(t, s), {1, 0, 0}), {16, 16, 18});
    // The swapped product scales first, to (2,0,0), and then adds the offset unscaled, which gives
    // (9,8,9).
    ExpectPoint(Transform(MatrixMultiply(s, t), {1, 0, 0}), {9, 8, 9});
}

TEST(VectorGeometry, PerspectiveIsTheGluMatrixWithAClampedFieldOfView)
{
    // EffectiveFov is the angle that should remain after clamping: 200 degrees becomes 179.9 and
    // -5 becomes 0.
    struct Case {
        float Fov, Aspect, Near, Far, EffectiveFov;
    };
    for (const Case c : {Case{45, 800.0f / 600.0f, 0.1f, 40000, 45}, Case{90, 1, 1, 10, 90},
                         Case{200, 2, 0.5f, 50, 179.9f}, Case{-5, 1, 1, 2, 0}}) {
        // Cotangent of half the angle: dividing by 360 instead of 180 halves it while converting
        // to radians. At 90 degrees the tangent is 1, so f is 1.
        const float f = 1.0f / std::tan(c.EffectiveFov * 3.14159265f / 360.0f);
        TMatrix want(0.0f);
        want[0][0] = f / c.Aspect;
        want[1][1] = f;
        // With near 1 and far 10 this is -11/9 and the entry in row 3 is -20/9. A point at z = -1
        // then lands on depth -1, and one at z = -10 gives 10 / 10 = 1.
        want[2][2] = (c.Far + c.Near) / (c.Near - c.Far);
        // Makes the output w equal to -z, so the later division shrinks things with their distance
        // in front of the eye.
        want[2][3] = -1;
        want[3][2] = 2 * c.Far * c.Near / (c.Near - c.Far);
        const TMatrix got = CreatePerspectiveMatrix(c.Fov, c.Aspect, c.Near, c.Far);
        // The tangent of 0 puts an infinity into the matrix. Subtracting infinities gives NaN, so
        // the element comparison below cannot be used for this case and only the infinity is
        // checked.
        if (c.EffectiveFov == 0) {
            EXPECT_TRUE(std::isinf(got[0][0])) << "a zero field of view is degenerate";
            continue;
        }
        SCOPED_TRACE(c.Fov);
        const float* g = &got[0][0];
        const float* w = &want[0][0];
        // The allowed error is 1e-3 for elements up to 1 in size and grows in proportion above
        // that, about 0.0024 for the 2.414 of a 45 degree field.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(g[i], w[i], 1e-3f * std::max(1.0f, std::fabs(w[i]))) << i;
    }
}

TEST(VectorGeometry, OrthoMapsTheRectangleCornersToClipCorners)
{
    // The arguments run left, right, bottom, top, near, far, so one unit is one pixel of an 800 x
    // 600 window with the origin at the bottom left.
    const TMatrix m = CreateOrthoMatrix(0, 800, 0, 600, -1, 1);
    ExpectPoint(Transform(m, {0, 0, 0}), {-1, -1, 0});
    ExpectPoint(Transform(m, {800, 600, 0}), {1, 1, 0});
    // y = 150 is a quarter of the height, so 2 * 150 / 600 - 1 = -0.5. Depth changes its sign
    // between -1 and 1, which takes 0.5 to -0.5.
    ExpectPoint(Transform(m, {400, 150, 0.5f}), {0, -0.5f, -0.5f});
}

TEST(TOGLWithoutContext, SetPerspectiveSkipsUnchangedValuesUnlessForced)
{
    TOGL ogl(0.1, 40000, 45);
    // A marker: a call that really sets the projection also resets the model matrix, so a
    // surviving offset of 1 proves that the call did nothing.
    ogl.ModelMatrix = CreateTranslationMatrix(AffineVectorMake(1, 1, 1));
    const TMatrix before = ogl.ProjMatrix;

    // The aspect ratio is not among the values compared, so a new aspect of 3 alone does not cause
    // an update.
    ogl.SetPerspective(true, false, 45, 3.0, 0.1, 40000);  // same values, other aspect
    ExpectMatrix(ogl.ProjMatrix, before);
    EXPECT_EQ(ogl.ModelMatrix[3][0], 1) << "nothing at all happens";

    // The second argument forces the update although field of view, near and far are unchanged.
    // That is how a new aspect gets through, and the marker is lost with it.
    ogl.SetPerspective(false, true, 45, 3.0, 0.1, 40000);
    ExpectMatrix(ogl.ProjMatrix, CreatePerspectiveMatrix(45, 3, 0.1f, 40000));
    ExpectMatrix(ogl.ModelMatrix, IdentityHmgMatrix);

    // The first argument decides whether the values are kept. Here the matrix changes, but FOV and
    // ZNear still hold the values of the constructor.
    ogl.SetPerspective(false, false, 120, 1.0, 0.05, 5.0);  // not stored
    EXPECT_EQ(ogl.FOV, 45);
    EXPECT_EQ(ogl.ZNear, 0.1);
    ExpectMatrix(ogl.ProjMatrix, CreatePerspectiveMatrix(120, 1, 0.05f, 5));

    // Differs from the stored values and asks to keep them, so no force is needed and all three
    // members follow.
    ogl.SetPerspective(true, false, 60, 2.0, 1, 100);
    EXPECT_EQ(ogl.FOV, 60);
    EXPECT_EQ(ogl.ZNear, 1);
    EXPECT_EQ(ogl.ZFar, 100);
}

TEST(TOGLWithoutContext, ResizeBeforeInitOnlyStoresTheSize)
{
    TOGL ogl(0.1, 100, 45);
    // A height of 0 is raised to 1, which keeps the aspect ratio width / height finite. The
    // projection stays at identity until there is a context.
    ogl.Resize(800, 0);
    EXPECT_EQ(ogl.Width, 800);
    EXPECT_EQ(ogl.Height, 1);
    ExpectMatrix(ogl.ProjMatrix, IdentityHmgMatrix);
    EXPECT_FALSE(ogl.IsReady());
    ResizeOGL(10, 10);  // no context object: nothing happens
    // Creating the global object does not make it ready: that takes Init. FreeOGL must leave the
    // pointer null again, since other code tests it.
    CreateOGL(0.1, 100, 45);
    EXPECT_FALSE(OGLReady());
    FreeOGL();
    EXPECT_EQ(OGL, nullptr);
}

// ------------------------------------------------------------------ matrix stack

TEST(MatrixStack, GrowsTenAtATimeAndKeepsItsBlockUntilFreed)
{
    TZ8_Stack stack;
    EXPECT_EQ(stack.Capacity, 0);
    // Eleven pushes pass the first block of ten, so the growth to 20 happens with live items in
    // the stack.
    for (int i = 0; i < 11; ++i)
        stack.Push(CreateTranslationMatrix(AffineVectorMake(float(i), 0, 0)));
    EXPECT_EQ(stack.Count, 11);
    EXPECT_EQ(stack.Capacity, 20);

    TMatrix m;
    for (int i = 10; i >= 0; --i) {
        stack.Pop(m);
        EXPECT_EQ(m[3][0], float(i)) << "last in, first out, contents kept across growth";
    }
    // Popping an empty stack writes the identity to the output and does not take Count below zero.
    stack.Pop(m);
    ExpectMatrix(m, IdentityHmgMatrix);
    EXPECT_EQ(stack.Count, 0);

    stack.Push(IdentityHmgMatrix);
    // With false only the count is dropped and the block of 20 stays for reuse. With true, further
    // down, the block goes as well and Items becomes null.
    stack.Clear(false);
    EXPECT_EQ(stack.Count, 0);
    EXPECT_EQ(stack.Capacity, 20);
    // Pushing an item of the stack itself just when the block must grow.
    for (int i = 0; i < 20; ++i)
        stack.Push(CreateScaleMatrix(AffineVectorMake(float(i + 1), 1, 1)));
    // Count and Capacity are both 20 here, so this push must enlarge the block while its argument
    // still refers into the old one. The new item must still carry the x scale of 20.
    stack.Push(stack.Items[19]);
    EXPECT_EQ(stack.Capacity, 30);
    EXPECT_EQ(stack.Items[20][0][0], 20);

    stack.Clear(true);
    EXPECT_EQ(stack.Count, 0);
    EXPECT_EQ(stack.Capacity, 0);
    EXPECT_EQ(stack.Items, nullptr);
}

// ------------------------------------------------------------------ version texts

struct VersionCase {
    // The raw text as a driver could report it, with the four numbers expected from it.
    const char* Text;
    std::array<uint8_t, 4> Version;
};

TEST(GLVersionText, ParsesTheLeadingNumbers)
{
    // Each number keeps its low 8 bits, so 300 becomes 44 and 257 becomes 1, but one too large to
    // be read at all counts as 0. An empty part as in 3..1 is 0, missing parts are 0, a fifth part
    // is dropped, and text that starts with a letter gives all zeros.
    const VersionCase cases[] = {
        {"3.3.0 NVIDIA 340.52", {3, 3, 0, 0}},
        {"2.1.2", {2, 1, 2, 0}},
        {"4.6.0.0.1", {4, 6, 0, 0}},
        {"Mesa 4.5", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"  \t4.5 (Compatibility Profile) Mesa 24.2.8\r\n", {4, 5, 0, 0}},
        {"3..1", {3, 0, 1, 0}},
        {"300.257.1", {44, 1, 1, 0}},
        {"99999999999.1", {0, 1, 0, 0}},
        {"4.", {4, 0, 0, 0}},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(ParseVersionText(KeepVersionChars(c.Text)), c.Version) << '"' << c.Text << '"';
    // Leading blanks are skipped and the text is cut at the first character that is neither digit
    // nor dot. Later digits, such as a driver number, therefore never join the version.
    EXPECT_EQ(KeepVersionChars(" 3.3.0 NVIDIA"), "3.3.0");
}

// ------------------------------------------------------------------ vertex layout

struct LayoutCase {
    // Only the low byte selects attributes; 0xFF00 gives an empty layout and 0x0103 the same one
    // as 3.
    TVertexLayout Mask;
    int Floats;
    // Expected index, float count and byte offset of each attribute, in that order.
    std::vector<TVertexAttrib> Attribs;
};

TEST(VertexLayout, InterleavesTheSetBitsInOrder)
{
    // Indices count the set bits and are not bit numbers: in mask 65, bit 6 gets index 1. An
    // offset is 4 times the floats before it, so after three position floats the next attribute
    // starts at byte 12.
    const LayoutCase cases[] = {
        {3, 5, {{0, 3, 0}, {1, 2, 12}}},
        {65, 7, {{0, 3, 0}, {1, 4, 12}}},
        {0, 0, {}},
        {0xFF00, 0, {}},
        {0x0103, 5, {{0, 3, 0}, {1, 2, 12}}},
        {vlT1 | vlT3, 4, {{0, 2, 0}, {1, 2, 8}}},
        {vlC3 | vlN, 6, {{0, 3, 0}, {1, 3, 12}}},
        {0xFF, 21, {{0, 3, 0}, {1, 2, 12}, {2, 2, 20}, {3, 2, 28}, {4, 2, 36}, {5, 3, 44},
                    {6, 4, 56}, {7, 3, 72}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.Mask);
        EXPECT_EQ(FloatsPerVertex(c.Mask), c.Floats);
        const auto got = VertexAttribs(c.Mask);
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(got.size(), c.Attribs.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Index, c.Attribs[i].Index);
            EXPECT_EQ(got[i].Floats, c.Attribs[i].Floats);
            EXPECT_EQ(got[i].ByteOffset, c.Attribs[i].ByteOffset);
        }
    }
}

// ------------------------------------------------------------------ shader texts

TEST(ShaderText, EveryLineEndsInCarriageReturnAndLineFeed)
{
    // A lone CR, a lone LF and the pair CR LF each end one line, so LF followed by CR makes an
    // empty line in between. An unfinished last line gets its ending, empty input stays empty and
    // a leading UTF-8 byte order mark is dropped.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"a\n\rb", "a\r\n\r\nb\r\n"},
        {"", ""},
        {"\n", "\r\n"},
        {"\xEF\xBB\xBF#version 130\n", "#version 130\r\n"},
    };
    for (const auto& [in, out] : cases) {
        TMemoryStream s;
        s.WriteBuffer(in.data(), in.size());
        // The position is put back to the start after writing, so that reading begins with the
        // first byte.
        s.SetPosition(0);
        EXPECT_EQ(ReadShaderText(s), out);
    }
}

TEST(ShaderText, StripExtensionOnlyTouchesTheFileName)
{
    // Only a dot after the last slash counts, so the one in app.d stays. Of several dots in the
    // file name just the last part goes: quad.a.b becomes quad.a.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/app/shaders/quad", "/opt/app/shaders/quad"},
        {"/opt/app/shaders/quad.xyz", "/opt/app/shaders/quad"},
        {"/opt/app.d/shaders/quad", "/opt/app.d/shaders/quad"},
        {"/opt/app.d/shaders/quad.vglsl", "/opt/app.d/shaders/quad"},
        {"quad.a.b", "quad.a"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StripExtension(in), out) << in;
}

TEST(ShaderText, LinkReportJoinsThePartsWithCarriageReturns)
{
    struct Case {
        bool Linked;
        const char *Log, *VS, *FS, *Report;
    };
    // The Program part depends on the link having failed, even with an empty log, while each
    // shader part depends on its own log being non-empty. A linked program can therefore still
    // report the text of its vertex shader.
    const Case cases[] = {
        {true, "", "", "", ""},
        {false, "", "V", "", "Program: \rVS:\rV\r"},
        {false, "bad link", "", "F", "Program: bad link\rFS:\rF\r"},
        {false, "L", "V", "F", "Program: L\rVS:\rV\rFS:\rF\r"},
        {true, "", "V", "", "VS:\rV\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildLinkReport(c.Linked, c.Log, c.VS, c.FS), c.Report);
}

// ------------------------------------------------------------------ pixel formats

TEST(PixelFormat, MultisampleSearchHalvesUntilADriverCountFits)
{
    struct Case {
        int Requested;
        int DriverMax;  // the most samples the fake driver gives; 0: no multisampling
        bool Clamps;    // asked for more, it gives its most (else it gives none)
        // The count that was asked for when the search succeeded, or -1 when nothing fitted.
        int Found;
        // The exact sequence of requests, which also shows that the search stops at the first
        // success.
        std::vector<int> Tried;
    };
    // Halving is integer division, so 6 is followed by 3 and 5 by 2, and counts below 2 are never
    // tried. A clamping driver that gives 4 when asked for 8 is accepted, and the result is then
    // the 8 of the request.
    const Case cases[] = {
        {8, 4, false, 4, {8, 4}},
        {16, 4, false, 4, {16, 8, 4}},
        {16, 16, false, 16, {16}},
        {2, 0, false, -1, {2}},
        {16, 0, false, -1, {16, 8, 4, 2}},
        {1, 8, false, -1, {}},
        {0, 8, false, -1, {}},
        {6, 4, false, 3, {6, 3}},
        {5, 2, false, 2, {5, 2}},
        {8, 4, true, 8, {8}},
        {16, 0, true, -1, {16, 8, 4, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int> tried;
        // The fake driver logs each request before answering with the sample count it would really
        // deliver.
        const int found = SearchMultisampleCount(c.Requested, [&](int n) {
            tried.push_back(n);
            if (n <= c.DriverMax)
                return n;
            return c.Clamps ? c.DriverMax : 0;
        });
        EXPECT_EQ(found, c.Found) << c.Requested << " on " << c.DriverMax;
        EXPECT_EQ(tried, c.Tried) << c.Requested << " on " << c.DriverMax;
    }
    // A context that reports more samples than asked for does not count.
    EXPECT_EQ(SearchMultisampleCount(4, [](int) { return 8; }), -1);
}

TEST(PixelFormat, DescriptorBecomesTheSurfaceFormat)
{
    TPixelFormatDescriptor pfd;
    // Filling the struct with a non-zero pattern first shows that the call sets or clears the
    // fields itself: dwDamageMask would otherwise keep its pattern.
    std::memset(&pfd, 0xAB, sizeof pfd);
    FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32, 16,
                              0, pfd);
    EXPECT_EQ(pfd.nSize, 40);
    EXPECT_EQ(pfd.nVersion, 1);
    // The three flags are 0x04, 0x20 and 0x01, which add up to 0x25.
    EXPECT_EQ(pfd.dwFlags, 0x25u);
    EXPECT_EQ(pfd.cColorBits, 32);
    EXPECT_EQ(pfd.cDepthBits, 16);
    EXPECT_EQ(pfd.cAlphaBits, 0);
    EXPECT_EQ(pfd.dwDamageMask, 0u);

    const QSurfaceFormat f = SurfaceFormatFromDescriptor(pfd, 0);
    EXPECT_EQ(f.redBufferSize(), 8);
    EXPECT_EQ(f.depthBufferSize(), 16);
    EXPECT_EQ(f.stencilBufferSize(), 0);
    // Qt reports -1 for a size that was never requested, so both -1 and 0 mean no alpha here. The
    // same holds for the samples below.
    EXPECT_LE(f.alphaBufferSize(), 0);
    EXPECT_EQ(f.swapBehavior(), QSurfaceFormat::DoubleBuffer);
    EXPECT_LE(f.samples(), 0);
    EXPECT_EQ(f.profile(), QSurfaceFormat::CompatibilityProfile);
    EXPECT_EQ(SurfaceFormatFromDescriptor(pfd, 4).samples(), 4);

    // Without the double buffer flag the format has to ask for a single buffer explicitly.
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    EXPECT_EQ(SurfaceFormatFromDescriptor(pfd, 0).swapBehavior(), QSurfaceFormat::SingleBuffer);
}

}  // namespace
