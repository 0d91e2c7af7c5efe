#include <epoxy/gl.h>

#include "z8/Z8_Shader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "platform/Dialogs.h"
#include "z8/Z8_OpenGL.h"

// ---------------------------------------------------------------- vertex layout

int AttribFloats(int bit)
{
    static const int floats[8] = {3, 2, 2, 2, 2, 3, 4, 3};
    return (bit >= 0 && bit < 8) ? floats[bit] : 0;
}

int FloatsPerVertex(TVertexLayout Mask)
{
    int n = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (Mask & (1u << bit))
            n += AttribFloats(bit);
    return n;
}

std::vector<TVertexAttrib> VertexAttribs(TVertexLayout Mask)
{
    std::vector<TVertexAttrib> attribs;
    int offset = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(Mask & (1u << bit)))
            continue;
        attribs.push_back({static_cast<int>(attribs.size()), AttribFloats(bit), offset * 4});
        offset += AttribFloats(bit);
    }
    return attribs;
}

void SetupVertexAttribs(TVertexLayout Mask)
{
    const GLsizei stride = FloatsPerVertex(Mask) * 4;
    for (const TVertexAttrib& a : VertexAttribs(Mask)) {
        glEnableVertexAttribArray(a.Index);
        glVertexAttribPointer(a.Index, a.Floats, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(a.ByteOffset)));
    }
}

// ---------------------------------------------------------------- TOGL_VBO

TOGL_VBO::TOGL_VBO(TVertexLayout AFormat, int32_t ASize, const void* Data, uint32_t Usage)
    : Format(AFormat), Size(ASize)
{
    glGenVertexArrays(1, &VAO);
    glBindVertexArray(VAO);
    glGenBuffers(1, &Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, Buffer);
    glBufferData(GL_ARRAY_BUFFER, Size, Data, Usage);
    SetupVertexAttribs(Format);
}

TOGL_VBO::~TOGL_VBO()
{
    if (Buffer != 0)
        glDeleteBuffers(1, &Buffer);
    if (VAO != 0)
        glDeleteVertexArrays(1, &VAO);
}

void TOGL_VBO::Bind() { glBindVertexArray(VAO); }

// ---------------------------------------------------------------- text helpers

std::string ReadShaderText(TStream& Stream)
{
    std::string raw;
    raw.resize(static_cast<size_t>(std::max<int64_t>(0, Stream.Size() - Stream.Position())));
    raw.resize(Stream.Read(raw.data(), raw.size()));
    // A UTF-8 byte-order mark is not GLSL; the compiler would reject the first line.
    if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
        raw.erase(0, 3);

    std::string text;
    text.reserve(raw.size() + raw.size() / 16 + 2);
    size_t i = 0;
    while (i < raw.size()) {
        size_t end = i;
        while (end < raw.size() && raw[end] != '\r' && raw[end] != '\n')
            ++end;
        text.append(raw, i, end - i);
        text += "\r\n";
        if (end < raw.size() && raw[end] == '\r')
            ++end;
        if (end < raw.size() && raw[end] == '\n')
            ++end;
        i = end;
    }
    return text;
}

std::string StripExtension(const std::string& Base)
{
    const size_t slash = Base.find_last_of("/\\");
    const size_t dot = Base.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return Base;
    return Base.substr(0, dot);
}

std::string BuildLinkReport(bool Linked, const std::string& ProgramLog,
                            const std::string& VSError, const std::string& FSError)
{
    std::string report;
    if (!Linked)
        report = "Program: " + ProgramLog + "\r";
    if (!VSError.empty())
        report += "VS:\r" + VSError + "\r";
    if (!FSError.empty())
        report += "FS:\r" + FSError + "\r";
    return report;
}

// ---------------------------------------------------------------- info logs

std::string GetShaderLog(int32_t Object, bool IsShader)
{
    GLint length = 0;
    if (IsShader)
        glGetShaderiv(static_cast<GLuint>(Object), GL_INFO_LOG_LENGTH, &length);
    else
        glGetProgramiv(static_cast<GLuint>(Object), GL_INFO_LOG_LENGTH, &length);
    if (length < 1)
        return std::string();
    std::string buffer(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    if (IsShader)
        glGetShaderInfoLog(static_cast<GLuint>(Object), length, &written, buffer.data());
    else
        glGetProgramInfoLog(static_cast<GLuint>(Object), length, &written, buffer.data());
    return std::string(buffer.c_str());
}

int32_t GetObjectStatus(int32_t Object, bool IsShader)
{
    GLint status = 0;
    if (IsShader)
        glGetShaderiv(static_cast<GLuint>(Object), GL_COMPILE_STATUS, &status);
    else
        glGetProgramiv(static_cast<GLuint>(Object), GL_LINK_STATUS, &status);
    return status;
}

// ---------------------------------------------------------------- TGLSL_Shader

TGLSL_Shader::TGLSL_Shader(bool AIsFragment) : IsFragment(AIsFragment)
{
    ShaderID = static_cast<int32_t>(glCreateShader(IsFragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER));
}

TGLSL_Shader::~TGLSL_Shader()
{
    if (ShaderID > 0)
        glDeleteShader(static_cast<GLuint>(ShaderID));
}

void TGLSL_Shader::LoadFromFile(const std::string& AFileName)
{
    TFileStream stream(AFileName, fmOpenRead);
    LoadFromStream(AFileName, stream);
}

void TGLSL_Shader::LoadFromStream(const std::string& AFileName, TStream& Stream)
{
    FileName = AFileName;
    LoadFromString(ReadShaderText(Stream));
}

void TGLSL_Shader::LoadFromString(const std::string& Text)
{
    const std::string copy = Text;
    Source = copy.c_str();
    SourceLength = static_cast<int32_t>(copy.size());
    Compile();
    Source = nullptr;
}

void TGLSL_Shader::Compile()
{
    const GLchar* text = Source ? Source : "";
    const GLint length = Source ? SourceLength : 0;
    glShaderSource(static_cast<GLuint>(ShaderID), 1, &text, &length);
    glCompileShader(static_cast<GLuint>(ShaderID));
    if (GetObjectStatus(ShaderID, true) == 0)
        ErrorText = GetShaderLog(ShaderID, true);
    else
        ErrorText.clear();
}

// ---------------------------------------------------------------- second programs

bool InstancedDrawingAvailable()
{
    const int version = epoxy_gl_version();
    const bool draw = version >= 31 || epoxy_has_gl_extension("GL_ARB_draw_instanced");
    const bool divisor = version >= 33 || epoxy_has_gl_extension("GL_ARB_instanced_arrays");
    return draw && divisor;
}

bool CompileWithDefine(TGLSL_Shader& Shader, const std::string& FileName,
                       const std::string& Define)
{
    std::string text;
    try {
        TFileStream stream(FileName, fmOpenRead);
        text = ReadShaderText(stream);
    } catch (const std::exception&) {
        return false;
    }
    const size_t eol = text.find('\n');
    if (eol == std::string::npos)
        return false;
    text.insert(eol + 1, "#define " + Define + "\r\n");
    Shader.LoadFromString(text);
    return Shader.ErrorText.empty();
}

bool LinkQuietly(TGLSL_Program& Program, const std::vector<const char*>& Attribs)
{
    const GLuint id = static_cast<GLuint>(Program.ProgramID);
    for (size_t i = 0; i < Attribs.size(); ++i)
        glBindAttribLocation(id, static_cast<GLuint>(i), Attribs[i]);
    glLinkProgram(id);
    return GetObjectStatus(Program.ProgramID, false) != 0;
}

std::unique_ptr<TGLSL_Program> MakeInstancedProgram(const std::string& Base,
                                                    const std::vector<const char*>& Attribs)
{
    if (!InstancedDrawingAvailable())
        return nullptr;
    return MakeVariantProgram(Base, "INSTANCED", Attribs);
}

std::unique_ptr<TGLSL_Program> MakeVariantProgram(const std::string& Base,
                                                  const std::string& Define,
                                                  const std::vector<const char*>& Attribs)
{
    auto* vs = new TGLSL_Shader(false);
    auto* fs = new TGLSL_Shader(true);
    auto program = std::make_unique<TGLSL_Program>(vs, fs);
    if (!CompileWithDefine(*vs, Base + ".vglsl", Define) ||
        !CompileWithDefine(*fs, Base + ".fglsl", Define) || !LinkQuietly(*program, Attribs))
        return nullptr;
    const GLuint id = static_cast<GLuint>(program->ProgramID);
    program->Use();
    program->ModelMatrixLoc = glGetUniformLocation(id, "ModelMatrix");
    program->ProjMatrixLoc = glGetUniformLocation(id, "ProjMatrix");
    const GLint sampler = glGetUniformLocation(id, "tex0");
    if (sampler > -1)
        glUniform1i(sampler, 0);
    return program;
}

// ---------------------------------------------------------------- TGLSL_Program

TGLSL_Program::TGLSL_Program(TGLSL_Shader* AVS, TGLSL_Shader* AFS) : VS(AVS), FS(AFS)
{
    if (!VS)
        VS = new TGLSL_Shader(false);
    if (!FS)
        FS = new TGLSL_Shader(true);
    ProgramID = static_cast<int32_t>(glCreateProgram());
    glAttachShader(static_cast<GLuint>(ProgramID), static_cast<GLuint>(VS->ShaderID));
    glAttachShader(static_cast<GLuint>(ProgramID), static_cast<GLuint>(FS->ShaderID));
}

TGLSL_Program::~TGLSL_Program()
{
    delete VS;
    VS = nullptr;
    delete FS;
    FS = nullptr;
    if (ProgramID > -1) {
        glDeleteProgram(static_cast<GLuint>(ProgramID));
        ProgramID = -1;
    }
}

void TGLSL_Program::LoadFromFiles(const std::string& Base)
{
    const std::string b = StripExtension(Base);
    LoadFromFilePair(b + ".vglsl", b + ".fglsl");
}

// True when the shader file is there; otherwise one line says why not, since what the
// program would have drawn with it is simply missing from the screen.
static bool ShaderFileExists(const std::string& name)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(name, ec);
    if (!ec && std::filesystem::is_directory(status))
        ec = std::make_error_code(std::errc::is_a_directory);
    if (!ec)
        return true;
    std::fprintf(stderr, "sskvs3: could not load the shader \"%s\" (%s)\n", name.c_str(),
                 ec.message().c_str());
    return false;
}

void TGLSL_Program::LoadFromFilePair(const std::string& VSFile, const std::string& FSFile)
{
    const bool vsThere = ShaderFileExists(VSFile);
    const bool fsThere = ShaderFileExists(FSFile);
    if (!vsThere || !fsThere) {
        ErrorText = "Shaders do not exist";
        return;
    }
    VS->LoadFromFile(VSFile);
    FS->LoadFromFile(FSFile);
    Link();
}

void TGLSL_Program::Link()
{
    glLinkProgram(static_cast<GLuint>(ProgramID));
    const bool linked = GetObjectStatus(ProgramID, false) != 0;
    ErrorText = BuildLinkReport(linked, linked ? std::string() : GetShaderLog(ProgramID, false),
                                VS->ErrorText, FS->ErrorText);
    if (ErrorText.empty()) {
        Use();
        ModelMatrixLoc = glGetUniformLocation(static_cast<GLuint>(ProgramID), "ModelMatrix");
        ProjMatrixLoc = glGetUniformLocation(static_cast<GLuint>(ProgramID), "ProjMatrix");
        SetMatrices(IdentityHmgMatrix, IdentityHmgMatrix);
    } else {
        MessageBox(ErrorText, "Shader Error", MB_OK);
    }
}

void TGLSL_Program::Use() { glUseProgram(static_cast<GLuint>(ProgramID)); }

void TGLSL_Program::UseWithTextures(TVertexLayout Mask)
{
    Use();
    SetSamplers(Mask);
}

void TGLSL_Program::SetSamplers(TVertexLayout Mask)
{
    int n = 0;
    for (int bit = 1; bit <= 4; ++bit) {
        if (!(Mask & (1u << bit)))
            continue;
        const std::string name = "tex" + std::to_string(n);
        const GLint loc = glGetUniformLocation(static_cast<GLuint>(ProgramID), name.c_str());
        if (loc > -1)
            glUniform1i(loc, n);
        ++n;
    }
}

void TGLSL_Program::SetMatrices(const TMatrix& Model, const TMatrix& Proj)
{
    if (ModelMatrixLoc > -1)
        glUniformMatrix4fv(ModelMatrixLoc, 1, GL_FALSE, &Model[0][0]);
    if (ProjMatrixLoc > -1)
        glUniformMatrix4fv(ProjMatrixLoc, 1, GL_FALSE, &Proj[0][0]);
}

void TGLSL_Program::SetModelMatrix(const TMatrix& Model)
{
    if (ModelMatrixLoc > -1)
        glUniformMatrix4fv(ModelMatrixLoc, 1, GL_FALSE, &Model[0][0]);
}

void TGLSL_Program::UploadMatrices()
{
    if (OGL)
        SetMatrices(OGL->ModelMatrix, OGL->ProjMatrix);
}
