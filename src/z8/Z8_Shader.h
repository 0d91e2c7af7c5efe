#pragma once
// GLSL programs loaded from shader file pairs, the bit-mask vertex layout and vertex
// buffers. Every object here needs the rendering context to be current from creation to
// destruction.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "z8/VectorGeometry.h"

// A 16-bit mask; bits 0 to 7 add an attribute each, interleaved in bit order, the k-th
// set bit being attribute index k. Higher bits are ignored.
using TVertexLayout = uint16_t;

constexpr TVertexLayout vlV = 1 << 0;    // position, 3 floats
constexpr TVertexLayout vlT1 = 1 << 1;   // texture coordinate, 2 floats
constexpr TVertexLayout vlT2 = 1 << 2;
constexpr TVertexLayout vlT3 = 1 << 3;
constexpr TVertexLayout vlT4 = 1 << 4;
constexpr TVertexLayout vlC3 = 1 << 5;   // colour r, g, b
constexpr TVertexLayout vlC4 = 1 << 6;   // colour r, g, b, a
constexpr TVertexLayout vlN = 1 << 7;    // normal, 3 floats

// Floats of the attribute of layout bit `bit` (0 to 7); 0 for any other bit.
int AttribFloats(int bit);
int FloatsPerVertex(TVertexLayout Mask);

// One enabled attribute as SetupVertexAttribs declares it.
struct TVertexAttrib {
    int Index;       // attribute index
    int Floats;      // component count
    int ByteOffset;  // from the vertex start
};
std::vector<TVertexAttrib> VertexAttribs(TVertexLayout Mask);

// Enables and points the attributes of Mask on the bound vertex array and array buffer.
void SetupVertexAttribs(TVertexLayout Mask);

// One vertex buffer with its vertex array. The data lives only in GL; geometry that
// changes is replaced by a new object.
class TOGL_VBO {
public:
    // Leaves both the vertex array and the buffer bound.
    TOGL_VBO(TVertexLayout Format, int32_t Size, const void* Data, uint32_t Usage);
    ~TOGL_VBO();
    TOGL_VBO(const TOGL_VBO&) = delete;
    TOGL_VBO& operator=(const TOGL_VBO&) = delete;

    void Bind();

    uint32_t Buffer = 0;
    uint32_t VAO = 0;
    TVertexLayout Format = 0;
    int32_t Size = 0;
};

class TGLSL_Shader {
public:
    explicit TGLSL_Shader(bool IsFragment);
    ~TGLSL_Shader();
    TGLSL_Shader(const TGLSL_Shader&) = delete;
    TGLSL_Shader& operator=(const TGLSL_Shader&) = delete;

    // Throws the file stream's exception when the file cannot be opened.
    void LoadFromFile(const std::string& FileName);
    void LoadFromStream(const std::string& FileName, TStream& Stream);
    void LoadFromString(const std::string& Text);
    void Compile();

    const char* Source = nullptr;  // only while the text is handed to GL
    int32_t SourceLength = 0;
    bool IsFragment = false;
    int32_t ShaderID = -1;
    std::string FileName;
    std::string ErrorText;  // the compiler log after a failed compile
};

class TGLSL_Program {
public:
    // Null shaders are replaced by new empty ones; the program owns both.
    TGLSL_Program(TGLSL_Shader* VS, TGLSL_Shader* FS);
    ~TGLSL_Program();
    TGLSL_Program(const TGLSL_Program&) = delete;
    TGLSL_Program& operator=(const TGLSL_Program&) = delete;

    // Loads Base + ".vglsl" and Base + ".fglsl"; an extension on Base is dropped first.
    void LoadFromFiles(const std::string& Base);
    // Both files must exist, otherwise ErrorText is "Shaders do not exist", nothing is
    // compiled, and standard error has one line for each file that is not there.
    void LoadFromFilePair(const std::string& VSFile, const std::string& FSFile);
    // Links; a failure shows the "Shader Error" box and leaves the program unusable.
    void Link();
    void Use();
    void UseWithTextures(TVertexLayout Mask);
    // Points "tex0", "tex1", ... at texture units 0, 1, ... for each of t1..t4 in Mask.
    void SetSamplers(TVertexLayout Mask);
    void SetMatrices(const TMatrix& Model, const TMatrix& Proj);
    void SetModelMatrix(const TMatrix& Model);
    // The global context's ModelMatrix and ProjMatrix.
    void UploadMatrices();

    TGLSL_Shader* VS = nullptr;
    TGLSL_Shader* FS = nullptr;
    int32_t ProgramID = -1;
    int32_t ModelMatrixLoc = -1;
    int32_t ProjMatrixLoc = -1;
    std::string ErrorText;
};

// True when the current context draws instanced with per-instance attributes.
bool InstancedDrawingAvailable();
// Compiles the shader file with "#define Define" after its #version line, for a second
// program from the same text; false when the file cannot be read or does not compile.
// Nothing is reported: the caller has a way without it.
bool CompileWithDefine(TGLSL_Shader& Shader, const std::string& FileName,
                       const std::string& Define);
// Binds Attribs to the indices 0, 1, ... in order and links, without reporting a failure.
bool LinkQuietly(TGLSL_Program& Program, const std::vector<const char*>& Attribs);
// The program of Base + ".vglsl" and ".fglsl" with Define defined, Attribs at 0, 1, ...,
// in use, its matrix locations looked up and "tex0" on unit 0; null (with nothing
// reported) when the program cannot be made.
std::unique_ptr<TGLSL_Program> MakeVariantProgram(const std::string& Base,
                                                  const std::string& Define,
                                                  const std::vector<const char*>& Attribs);
// MakeVariantProgram with INSTANCED defined; null as well when instanced drawing is
// unavailable.
std::unique_ptr<TGLSL_Program> MakeInstancedProgram(const std::string& Base,
                                                    const std::vector<const char*>& Attribs);

// The info log of a shader (IsShader) or a program.
std::string GetShaderLog(int32_t Object, bool IsShader);
// The compile status of a shader or the link status of a program.
int32_t GetObjectStatus(int32_t Object, bool IsShader);

// Helpers without GL, kept apart so they can be checked on their own.

// The text of a shader file: its lines, each ended by carriage return and line feed.
std::string ReadShaderText(TStream& Stream);
// Base without the extension of its file-name part (a dot in a folder does not count).
std::string StripExtension(const std::string& Base);
// The link report: empty when everything succeeded.
std::string BuildLinkReport(bool Linked, const std::string& ProgramLog,
                            const std::string& VSError, const std::string& FSError);
