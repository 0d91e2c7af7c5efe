#include "config/UserText.h"

#include <QStringDecoder>

#include "foundation/CommonStrings.h"

QString TextToDisplay(const std::string& Bytes)
{
    // Qt's plain UTF-8 decoding drops a leading byte-order mark, which would then be lost
    // from the name when the edit's text is stored back.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const std::string text = StoredTextAsUtf8(Bytes);
    return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

std::string TextToStore(const std::string& Loaded, const std::string& Current,
                        const QString& Shown, size_t MaxBytes)
{
    return StoredOrTyped(Loaded, Current, Shown.toStdString(), MaxBytes);
}
