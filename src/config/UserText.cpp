#include "config/UserText.h"

#include "foundation/CommonStrings.h"

QString TextToDisplay(const std::string& Bytes)
{
    return QString::fromStdString(StoredTextAsUtf8(Bytes));
}

std::string TextToStore(const std::string& Stored, const QString& Shown, size_t MaxBytes)
{
    return StoredOrTyped(Stored, Shown.toStdString(), MaxBytes);
}
