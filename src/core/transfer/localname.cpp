#include "core/transfer/localname.h"

#include <QDir>
#include <QFileInfo>

namespace localname {

namespace {

// The names Windows keeps for its devices, whatever follows them after a dot
// ("CON", "con.txt", "NUL.tar.gz"), in any case, with or without blanks
// before the dot; "COM" and "LPT" with a digit or a superscript one, two or
// three.
bool isDeviceName(const QString& name)
{
    QString stem = name.left(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList fixed{QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                   QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(stem))
        return true;
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar last = stem.at(3);
    return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || QStringView(u"\u00b9\u00b2\u00b3").contains(last);
}

} // namespace

QString fromDisplayName(const QString& displayName)
{
    const int cut = qMax(displayName.lastIndexOf(QLatin1Char('\\')), displayName.lastIndexOf(QLatin1Char('/')));
    const QString name = displayName.mid(cut + 1);
    bool onlyDotsAndBlanks = true;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || c.category() == QChar::Other_Format)
            return QString();
        if (QStringView(u":*?\"<>|").contains(c))
            return QString();
        if (c != QLatin1Char('.') && c != QLatin1Char(' '))
            onlyDotsAndBlanks = false;
    }
    if (onlyDotsAndBlanks)
        return QString();
    // Windows drops a last dot or blank, so the file would get another name
    // than the one asked for; a device name opens the device.
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')) || isDeviceName(name))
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
