/*
 * Paints captions from stored pictures where this machine draws text exactly as the stored probe
 * shows it, and as live text otherwise. drawText() turns what shapes a caption into a key, hashes
 * that to a file name and looks the picture up. While a recorder is set, it paints live and
 * reports the name and area instead.
 */
#include "gui/widgets/captionpictures.h"

#include <QApplication>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QWidget>

namespace captionpictures {

namespace {

std::function<void(const Recorded&)>& recorder()
{
    static std::function<void(const Recorded&)> r;
    return r;
}

// A name that stays the same from run to run and machine to machine.
QString pictureName(const QString& key)
{
    // 64-bit FNV-1a; qHash() may be seeded differently in each process, which would change the
    // names.
    quint64 h = 14695981039346656037ull;
    for (const char c : key.toUtf8()) {
        h ^= quint8(c);
        h *= 1099511628211ull;
    }
    return QString::number(h, 16).rightJustified(16, QLatin1Char('0')) + QStringLiteral(".png");
}

QImage readPicture(const QString& name)
{
    // Read as what it is, so that no image plug-in is asked.
    QImageReader reader(folder() + QLatin1Char('/') + name, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

const QImage& picture(const QString& name)
{
    static QHash<QString, QImage> read;
    auto it = read.find(name);
    // A picture that is missing is kept as a null image, so its file is tried only once.
    if (it == read.end())
        it = read.insert(name, readPicture(name));
    return *it;
}

} // namespace

bool drawsAsPictures()
{
    static const bool same = [] {
        const QImage stored = readPicture(probeName());
        // Images of different formats never compare equal, hence the conversion to the probe's
        // RGB32.
        return !stored.isNull() && stored.convertToFormat(QImage::Format_RGB32) == drawProbe();
    }();
    return same;
}

void drawText(QPainter& painter, const QWidget* widget, const QRectF& rect, int flags, const QString& text,
              const QString& look)
{
    const auto& record = recorder();
    // A stored picture is drawn pixel for pixel, so any scaling, or even a shifted painter, rules
    // it out.
    const bool usable = widget->devicePixelRatio() == 1 && painter.transform().isIdentity() && drawsAsPictures();
    if (!record && !usable) {
        painter.drawText(rect, flags, text);
        return;
    }
    // A change in any of these parts gives another name, so an outdated picture is not found and
    // the text is drawn live.
    const QString key = look + QLatin1Char('|') + text + QLatin1Char('|') + QString::number(flags) + QLatin1Char('|')
        + QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
        + QLatin1Char('|') + painter.font().toString() + QLatin1Char('|') + painter.pen().color().name(QColor::HexArgb);
    const QString name = pictureName(key);
    if (record) {
        QRectF drawn;
        painter.drawText(rect, flags, text, &drawn);
        // Rounded outwards, widened by 2 pixels and cut to the widget: x from 10.4 to 30.6 becomes
        // 10 to 31, then 8 to 33.
        record({widget, name, drawn.toAlignedRect().adjusted(-2, -2, 2, 2) & widget->rect()});
        return;
    }
    if (const QImage& stored = picture(name); !stored.isNull()) {
        // The position comes from the offset stored in the picture, not from rect.
        painter.drawImage(stored.offset(), stored);
        return;
    }
    painter.drawText(rect, flags, text);
}

void recordLive(std::function<void(const Recorded&)> r)
{
    recorder() = std::move(r);
}

void stopRecording()
{
    recorder() = nullptr;
}

QString folder()
{
    return QStringLiteral(":/captions");
}

QString probeName()
{
    return QStringLiteral("probe.png");
}

QImage drawProbe()
{
    QFont font = QApplication::font();
    font.setPixelSize(15);
    QImage image(260, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("숙제프로그램 아이디 Update 16-10"));
    return image;
}

} // namespace captionpictures
