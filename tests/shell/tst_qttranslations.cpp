// Qt's own texts speak Korean once the programs' start-up has loaded Qt's
// catalogue: the standard buttons of the message boxes and the folder and
// file choosers, shown through the real dialogs as the programs show them
// (on Linux Qt's own widget choosers, not the desktop's). The captions the
// program gives its boxes stay exactly as they are.
#include "gui/widgets/messagedialogs.h"
#include "gui/widgets/qttranslations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(std::function<void(MessageDialogs&)>)

namespace {

using Show = std::function<void(MessageDialogs&)>;

// What a modal dialog showed: its caption, its buttons' texts, its labels.
struct Seen {
    bool found = false;
    bool fileDialog = false;
    QString caption;
    QStringList buttons;
    QStringList labels;
};

// Runs show, reads the modal dialog it opens, and closes that dialog.
Seen whatIsShown(const Show& show)
{
    Seen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll.stop();
        seen.found = true;
        seen.fileDialog = qobject_cast<QFileDialog*>(modal) != nullptr;
        seen.caption = modal->windowTitle();
        for (auto* box : modal->findChildren<QDialogButtonBox*>()) {
            for (QAbstractButton* b : box->buttons()) {
                if (b->isVisible())
                    seen.buttons << b->text();
            }
        }
        for (QLabel* label : modal->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->text().isEmpty())
                seen.labels << label->text();
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start(20);
    MessageDialogs dialogs;
    show(dialogs);
    return seen;
}

// Qt's Korean text of source in context, read from the catalogue itself.
QString korean(const char* context, const char* source)
{
    static QTranslator* catalogue = [] {
        auto* t = new QTranslator(qApp);
        for (const QString& folder : {QDir(QCoreApplication::applicationDirPath()).filePath("translations"),
                                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
            if (t->load(QStringLiteral("qtbase_ko"), folder))
                break;
        }
        return t;
    }();
    return catalogue->translate(context, source);
}

bool hasHangul(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3)
            return true;
    }
    return false;
}

} // namespace

class QtTranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shownInKorean_data();
    void shownInKorean();
};

void QtTranslationsTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("숙제프로그램1.0"));
    QVERIFY2(loadQtTranslations(*qApp), "qtbase_ko.qm neither beside the program nor in Qt's translations folder");
}

void QtTranslationsTest::shownInKorean_data()
{
    QTest::addColumn<Show>("show");
    QTest::addColumn<bool>("chooser");
    QTest::addColumn<QString>("caption");
    // Source texts in Qt's catalogue: (context, text), the buttons in order.
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("labels");

    const QStringList ok = {"QPlatformTheme", "OK"};
    const QStringList yesNo = {"QPlatformTheme", "&Yes", "QPlatformTheme", "&No"};
    QTest::newRow("notice") << Show([](MessageDialogs& d) { d.notice("저장했습니다."); }) << false
                            << QStringLiteral("숙제프로그램1.0") << ok << QStringList{};
    QTest::newRow("error") << Show([](MessageDialogs& d) { d.error("연결할 수 없습니다."); }) << false
                           << QStringLiteral("Error") << ok << QStringList{};
    QTest::newRow("okBox") << Show([](MessageDialogs& d) { d.okBox("보냈습니다."); }) << false << QStringLiteral("OK")
                           << ok << QStringList{};
    QTest::newRow("question") << Show([](MessageDialogs& d) { d.question("업데이트할까요?"); }) << false
                              << QStringLiteral("숙제프로그램1.0") << yesNo << QStringList{};
    QTest::newRow("confirm") << Show([](MessageDialogs& d) { d.confirm("지울까요?"); }) << false
                             << QStringLiteral("Erase Question") << yesNo << QStringList{};
#ifndef Q_OS_WIN
    // On Windows the choosers are the system's own, in the system's language.
    QTest::newRow("chooseFolder") << Show([](MessageDialogs& d) { d.chooseFolder("저장할 폴더"); }) << true
                                  << QStringLiteral("저장할 폴더")
                                  << QStringList{"QFileDialog", "&Choose", "QPlatformTheme", "Cancel"}
                                  << QStringList{"QFileDialog", "Look in:"};
    QTest::newRow("chooseFile") << Show([](MessageDialogs& d) { d.chooseFile("보낼 파일"); }) << true
                                << QStringLiteral("보낼 파일")
                                << QStringList{"QFileDialog", "&Open", "QPlatformTheme", "Cancel"}
                                << QStringList{"QFileDialog", "Look in:"};
#endif
}

void QtTranslationsTest::shownInKorean()
{
    QFETCH(Show, show);
    QFETCH(bool, chooser);
    QFETCH(QString, caption);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, labels);

    const auto expected = [](const QStringList& sources) {
        QStringList texts;
        for (int i = 0; i + 1 < sources.size(); i += 2) {
            const QByteArray context = sources.at(i).toUtf8();
            const QByteArray source = sources.at(i + 1).toUtf8();
            const QString text = korean(context.constData(), source.constData());
            // The catalogue has it, and in Korean.
            if (text.isEmpty() || !hasHangul(text))
                qWarning("qtbase_ko.qm has no Korean for %s %s", context.constData(), source.constData());
            texts << text;
        }
        return texts;
    };

    const Seen seen = whatIsShown(show);
    QVERIFY(seen.found);
    QCOMPARE(seen.fileDialog, chooser);
    QCOMPARE(seen.caption, caption);
    const QStringList expectedButtons = expected(buttons);
    for (const QString& text : expectedButtons)
        QVERIFY2(hasHangul(text), qPrintable(text));
    QStringList shown = seen.buttons;
    shown.sort();
    QStringList wanted = expectedButtons;
    wanted.sort();
    QCOMPARE(shown, wanted);
    for (const QString& text : expected(labels)) {
        QVERIFY2(hasHangul(text), qPrintable(text));
        QVERIFY2(seen.labels.contains(text), qPrintable(seen.labels.join(" | ")));
    }
}

QTEST_MAIN(QtTranslationsTest)
#include "tst_qttranslations.moc"
