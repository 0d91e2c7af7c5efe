#include <epoxy/gl.h>

#include "config/ResourcePacksTab.h"

#include <QOpenGLContext>
#include <QStringDecoder>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "foundation/CommonStrings.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Stream.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"

namespace {

// The stream's text from its position on as lines, split at CR, LF or CR LF.
std::vector<std::string> TextLines(TMemoryStream& Stream)
{
    const std::vector<uint8_t>& Data = Stream.Data();
    std::vector<std::string> Lines;
    std::string Line;
    const int64_t Start = Stream.Position();
    for (size_t i = Start > 0 ? static_cast<size_t>(Start) : 0; i < Data.size(); ++i) {
        const char C = static_cast<char>(Data[i]);
        if (C == '\r' || C == '\n') {
            Lines.push_back(Line);
            Line.clear();
            if (C == '\r' && i + 1 < Data.size() && Data[i + 1] == '\n')
                ++i;
        } else {
            Line += C;
        }
    }
    if (!Line.empty())
        Lines.push_back(Line);
    return Lines;
}

bool IsBlankOrControl(char C)
{
    return static_cast<unsigned char>(C) <= ' ';
}

std::string TrimLeft(const std::string& S)
{
    size_t First = 0;
    while (First < S.size() && IsBlankOrControl(S[First]))
        ++First;
    return S.substr(First);
}

std::string Trim(const std::string& S)
{
    std::string R = TrimLeft(S);
    while (!R.empty() && IsBlankOrControl(R.back()))
        R.pop_back();
    return R;
}

// The value part of a description line: what stands between the first two double
// quotes after the key.
std::string DescriptionValue(const std::string& Line)
{
    std::string S = TrimLeft(Line);
    const size_t KeyLength = 13;  // "description" with its quotes
    S = S.size() > KeyLength ? S.substr(KeyLength) : std::string();
    S = Trim(S);
    const size_t Open = S.find('"');
    if (Open == std::string::npos)
        return std::string();
    S = S.substr(Open + 1);
    const size_t Close = S.find('"');
    if (Close == std::string::npos)
        return std::string();
    return S.substr(0, Close);
}

int HexValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// Textures are freed and made in the preview's context, whatever a dialog may have made
// current meanwhile; false without a ready context.
bool MakePreviewContextCurrent()
{
    if (!OGLReady() || !OGL->RC || !OGL->DC)
        return false;
    return QOpenGLContext::currentContext() == OGL->RC || OGL->RC->makeCurrent(OGL->DC);
}

}  // namespace

void ExtractPackDescription(std::unique_ptr<TMemoryStream>& Stream, std::string& Description)
{
    Description.clear();
    std::vector<std::string> Lines;
    if (Stream)
        Lines = TextLines(*Stream);
    Stream.reset();

    size_t i = 0;
    while (i < Lines.size() && LowerCase(Lines[i]).find("\"pack\"") == std::string::npos)
        ++i;
    for (++i; i < Lines.size(); ++i) {
        if (LowerCase(Lines[i]).find("\"description\"") != std::string::npos) {
            DecodeUnicodeEscapes(DescriptionValue(Lines[i]), Description);
            return;
        }
    }
}

bool ParseUnicodeEscape(const std::string& Four, char& Ch)
{
    Ch = '\0';
    if (Four.size() != 4)
        return false;
    int Value = 0;
    for (const char C : Four) {
        const int Digit = HexValue(C);
        if (Digit < 0)
            return true;
        Value = Value * 16 + Digit;
    }
    if (Value < 256)
        Ch = static_cast<char>(Value);
    return true;
}

void DecodeUnicodeEscapes(const std::string& Text, std::string& Result)
{
    Result.clear();
    std::string Rest = Text;
    for (size_t p = Rest.find("\\u"); p != std::string::npos; p = Rest.find("\\u")) {
        char Ch = '\0';
        const bool Ok = ParseUnicodeEscape(Rest.substr(p + 2, 4), Ch);
        Result += Rest.substr(0, p);
        if (Ok) {
            Rest.erase(0, p + 6);
        } else {
            Result += "\\u";
            Rest.erase(0, p + 2);
        }
        if (Ch != '\0')
            Result += Ch;
    }
    Result += Rest;
    std::string Joined;
    Joined.reserve(Result.size());
    for (size_t i = 0; i < Result.size(); ++i) {
        if (Result[i] == '\\' && i + 1 < Result.size() && Result[i + 1] == 'n') {
            Joined += ' ';
            ++i;
        } else {
            Joined += Result[i];
        }
    }
    Result = std::move(Joined);
}

QString PackTextToDisplay(const std::string& Text)
{
    QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QByteArrayView Bytes(Text.data(), static_cast<qsizetype>(Text.size()));
    QString Decoded = Utf8.decode(Bytes);
    if (!Utf8.hasError())
        return Decoded;
    return QString::fromLatin1(Bytes);
}

void ReloadPackTextures(bool PreviewVisible)
{
    auto List = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    if (FileSystem)
        FileSystem->ListFolder(BlockTextureFolder, CurrTexturePackIndex, List, true);
    try {
        BuildGlobalPacked(List.get());
    } catch (...) {
        // The error ends in the error log; until then the atlas names a living list.
        BlockFSL = std::move(List);
        if (PackedImage)
            PackedImage->SourceList = BlockFSL.get();
        throw;
    }
    BlockFSL = std::move(List);
    if (Blocks)
        Blocks->UpdateAllIDs();

    if (!PreviewVisible || !MakePreviewContextCurrent())
        return;
    MakeBlockAtlas();
    if (Renderer)
        Renderer->Reload();
    if (Z8Timer)
        Z8Timer->Update();
    if (Renderer)
        Renderer->FreeBackgroundTextures();
}
