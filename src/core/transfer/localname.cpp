/*
 * Reduces a display name to a bare file name, joins it to a folder and checks that the result
 * still lies there. A refusal travels as an empty string; printable() stands apart and only
 * filters.
 */
#include "core/transfer/localname.h"

#include <QDir>
#include <QFileInfo>

namespace localname {

QString fromDisplayName(const QString& displayName)
{
    // With neither separator both searches give -1, so mid(0) keeps the whole name; "a\b/c.txt"
    // gives "c.txt".
    const int cut = qMax(displayName.lastIndexOf(QLatin1Char('\\')), displayName.lastIndexOf(QLatin1Char('/')));
    const QString name = displayName.mid(cut + 1);
    bool onlyDotsAndBlanks = true;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Format characters, such as direction overrides, are refused too: they are invisible and
        // can make a name look different from what it is.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || c.category() == QChar::Other_Format)
            return QString();
        if (QStringView(u":*?\"<>|").contains(c))
            return QString();
        if (c != QLatin1Char('.') && c != QLatin1Char(' '))
            onlyDotsAndBlanks = false;
    }
    if (onlyDotsAndBlanks)
        return QString();
    return name;
}

QString pathInFolder(const QString& folder, const QString& displayName)
{
    const QString name = fromDisplayName(displayName);
    if (name.isEmpty() || folder.isEmpty())
        return QString();
    const QString path = QDir(folder).filePath(name);
    // A second guard that does not depend on the rules above.
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != QDir::cleanPath(QDir(folder).absolutePath()))
        return QString();
    return path;
}

QString printable(const QString& displayName)
{
    QString out;
    for (const QChar c : displayName)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f && c.category() != QChar::Other_Format)
            out += c;
    return out;
}

} // namespace localname
