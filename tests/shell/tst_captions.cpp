// The bold captions on screen at start come from their pictures, and the
// windows look the same as when every caption is drawn live; the bold Korean
// face is not opened before the login.
//
// With MW_WRITE_CAPTIONS=FOLDER (src/gui/widgets/captions) it makes the
// pictures anew instead, from the live drawing: after a change of a caption,
// its font or the colours under it, run
//   MW_WRITE_CAPTIONS=src/gui/widgets/captions QT_QPA_PLATFORM=offscreen build/tests/shell/tst_captions
// and build again.

#include "fakes.h"
#include "mainfixture.h"

#include "app/mainwindow.h"
#include "gui/login/loginwindow.h"
#include "gui/widgets/captionpictures.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// Where the system tells (Linux), whether the bold Korean face is in use.
bool boldKoreanFaceOpened()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("NanumGothicBold");
}

} // namespace

class TstCaptions : public QObject {
    Q_OBJECT
private slots:
    void startWindowsDrawTheirCaptionsFromPictures();
};

void TstCaptions::startWindowsDrawTheirCaptionsFromPictures()
{
    mainfixture::TestHome home;
    FakeDialogs dialogs;
    const QString writeTo = qEnvironmentVariable("MW_WRITE_CAPTIONS");

    // The windows as the program's start makes them: the main window is
    // disabled behind the login window.
    MainWindow form1(nullptr, MainWindow::FirstPage::AtFirstShow);
    LoginWindow form2;
    form1.loginWindow = &form2;
    form2.setTargets(form1.loginTargets());
    form1.startUp();
    form2.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form2));
    form1.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form1));
    QVERIFY(!form1.isEnabled());
    const QImage fromPictures[] = {form1.grab().toImage(), form2.grab().toImage()};
    const bool boldFaceOpened = boldKoreanFaceOpened();

    QList<captionpictures::Recorded> captions;
    captionpictures::recordLive([&](const captionpictures::Recorded& r) { captions << r; });
    const QImage live[] = {form1.grab().toImage(), form2.grab().toImage()};
    captionpictures::stopRecording();
    QVERIFY(captions.size() >= 10);

    if (!writeTo.isEmpty()) {
        QDir folder(writeTo);
        QVERIFY(folder.exists());
        for (const QString& old : folder.entryList({QStringLiteral("*.png")}, QDir::Files))
            QVERIFY(folder.remove(old));
        for (const captionpictures::Recorded& c : captions) {
            // Cut out of the whole window's live drawing, as on screen: a
            // gradient drawn for a part or elsewhere comes out a shade different.
            const QWidget* window = c.widget->window();
            const QRect inWindow(c.widget->mapTo(window, c.rect.topLeft()), c.rect.size());
            QImage picture = live[window == &form1 ? 0 : 1].copy(inWindow).convertToFormat(QImage::Format_RGB32);
            picture.setOffset(c.rect.topLeft());
            QVERIFY(picture.save(folder.filePath(c.name), "png"));
        }
        QVERIFY(captionpictures::drawProbe().save(folder.filePath(captionpictures::probeName()), "png"));
        qInfo("wrote %d caption pictures and the probe into %s", int(captions.size()), qPrintable(writeTo));
        return;
    }

    for (const captionpictures::Recorded& c : captions) {
        QVERIFY2(QFile::exists(captionpictures::folder() + '/' + c.name),
                 qPrintable(QStringLiteral("a caption of %1 has no picture (see the top of this test)")
                                .arg(c.widget->objectName())));
    }
    if (!captionpictures::drawsAsPictures())
        QSKIP("this system draws text otherwise than the one the pictures were made on (other fonts or font "
              "settings): the captions are drawn live here");
    QVERIFY2(!boldFaceOpened, "a bold caption on screen at start was drawn live");
    QVERIFY2(fromPictures[0] == live[0], "the main window differs from its live drawing");
    QVERIFY2(fromPictures[1] == live[1], "the login window differs from its live drawing");
}

QTEST_MAIN(TstCaptions)
#include "tst_captions.moc"
