#include "config/UserText.h"

#include <QLineEdit>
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

void TEditedText::Show(QLineEdit* Edit, const std::string& Bytes)
{
    FShown = Bytes;
    Edit->setText(TextToDisplay(Bytes));
}

std::string TEditedText::ToStore(const std::string& Loaded, const QString& Shown, size_t MaxBytes) const
{
    return StoredOrTyped(Loaded, FShown, Shown.toStdString(), MaxBytes);
}
