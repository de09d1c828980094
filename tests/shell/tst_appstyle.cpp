// The client's style draws group boxes exactly as Fusion does, without
// loading an image-format plug-in for the frame.
#include "gui/widgets/appstyle.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QStyleFactory>
#include <QtTest>

#include <memory>

namespace {

// The style is only borrowed: setStyle takes no ownership, and the box is gone on return, so the
// caller's style outlives it.
QImage render(QStyle* style, const QString& title, bool checkable)
{
    QGroupBox box(title);
    box.setStyle(style);
    box.setCheckable(checkable);
    box.resize(161, 57);
    QImage image(box.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without the fill, spots the box leaves unpainted could
    // differ between two equal drawings.
    image.fill(Qt::white);
    box.render(&image);
    return image;
}

// Looks at the files mapped into the whole process, so it can't tell which style loaded a plug-in.
// An unreadable map counts as none loaded.
bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

class AppStyleTest : public QObject {
    Q_OBJECT
private slots:
    void drawsTheFusionFrameWithoutPlugins()
    {
        const struct {
            QString title;
            bool checkable;
        } boxes[] = {{QStringLiteral(" 녹음시간 "), false},
                     {QString(), false},
                     {QStringLiteral("abc"), false},
                     {QString(), true},
                     {QStringLiteral("받는사람"), true}};
        AppStyle ours(QStyleFactory::create(QStringLiteral("fusion")));
        // Our drawings are kept so that the plug-in check can run before plain Fusion draws
        // anything; a plug-in loaded by Fusion would otherwise fail it.
        QList<QImage> drawn;
        for (const auto& b : boxes)
            drawn << render(&ours, b.title, b.checkable);
#ifdef Q_OS_LINUX
        QVERIFY2(!imagePluginLoaded(), "an image-format plug-in was loaded for the frame");
#endif
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
        for (int i = 0; i < int(std::size(boxes)); ++i)
            QVERIFY2(drawn[i] == render(fusion.get(), boxes[i].title, boxes[i].checkable), qPrintable(boxes[i].title));
    }
};

QTEST_MAIN(AppStyleTest)
#include "tst_appstyle.moc"
