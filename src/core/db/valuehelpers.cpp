/*
 * Prepares single values for statements and file names: quoting for SQL, extensions, random names
 * and digit filtering. The functions keep no data of their own, but RandFileName reseeds the
 * process-wide std::rand generator, which affects other users of it.
 */
#include "core/db/valuehelpers.h"

#include "core/ports.h"

#include <cstdlib>

static QString trimmedControl(const QString& text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    // Only the ends are cut; blanks and control characters inside the text stay. A text made up of
    // nothing else comes back empty.
    return text.mid(begin, end - begin);
}

QString addslash(const QString& text)
{
    const QString trimmed = trimmedControl(text);
    QString out;
    // No character grows to more than two, so twice the length is enough.
    out.reserve(trimmed.size() * 2);
    for (const QChar c : trimmed) {
        switch (c.unicode()) {
        case u'\'':
            out += QStringLiteral("''");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case 0:
            out += QStringLiteral("\\0");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString FileExt(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "gz", and "name." gives an empty text.
    return dot < 0 ? fileName : fileName.mid(dot + 1);
}

QString RandFileName(const QString& fileName)
{
    static const char alphabet[] = "q0we1rty2u6iop3lkjh4g9fdsa57zxcvb8nm";
    std::srand(unsigned(appClock().now().toSecsSinceEpoch()));
    QString name;
    for (int i = 0; i < 15; ++i)
        name += QLatin1Char(alphabet[std::rand() % 33]);
    return name + QLatin1Char('.') + FileExt(fileName);
}

QString GetNum(const QString& text)
{
    if (text.trimmed().isEmpty())
        return QString();
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}
