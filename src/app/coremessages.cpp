/*
 * Turns what the core reports into Korean message boxes through the dialogs port. Each speakFor
 * overload attaches handlers to one reporting object, by signal connection or, for the follow-ups,
 * by filling in a callback; the two remaining box functions are called directly at start-up.
 * dialogs() is looked up when a report arrives, not when it is connected.
 */
#include "app/coremessages.h"

#include "core/ports.h"
#include "core/transfer/completion.h"
#include "core/transfer/mainftpsession.h"
#include "core/usecases/corethread.h"
#include "core/usecases/mainfollowups.h"

namespace coremessages {

// Call once per object: a second call adds second connections, and each report would then open two
// boxes.
void speakFor(CoreThread& core)
{
    // Emitted on the user-interface thread while the use case waits.
    QObject::connect(&core, &CoreThread::gaveUp, &core, [&core] {
        // Both reasons are read when the signal arrives. A missing library outranks a refused
        // server; with both empty the general text is shown.
        const QString missing = core.missingClientLibrary();
        const QString tlsRefused = core.tlsRefusedServer();
        if (!missing.isEmpty())
            dialogs().error(
                QStringLiteral("DB 접속에 필요한 파일(%1)을 불러올 수 없습니다.\n프로그램을 다시 설치해주세요.")
                    .arg(missing));
        else if (!tlsRefused.isEmpty())
            dialogs().error(tlsRefusedText(QStringLiteral("DB"), tlsRefused));
        else
            dialogs().error(QStringLiteral("DB 접속에러입니다.잠시후에 다시 시도해주세요."));
    });
    QObject::connect(&core, &CoreThread::textRefused, &core, [] {
        dialogs().error(
            QStringLiteral("저장할 수 없는 글자(이모지 등)가 들어 있습니다. 그 글자를 지우고 다시 시도해주세요."));
    });
}

QString tlsRefusedText(const QString& service, const QString& server)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside server stays as it
    // is.
    return QStringLiteral("%1 서버(%2)와 안전한 연결(TLS)을 맺을 수 없어 접속하지 않았습니다.\n"
                          "학원 관리자에게 문의해주세요.")
        .arg(service, server);
}

void speakFor(MainFtpSession& ftp)
{
    // Emitted on the user-interface thread while the worker waits.
    QObject::connect(&ftp, &MainFtpSession::connectGaveUp, &ftp,
                     [] { dialogs().error(QStringLiteral("FTP 접속에러입니다.잠시후에 다시 시도해주세요.")); });
    QObject::connect(&ftp, &MainFtpSession::connectRefusedInsecure, &ftp,
                     [](const QString& host) { dialogs().error(tlsRefusedText(QStringLiteral("FTP"), host)); });
}

void speakFor(MessageFtp& ftp)
{
    QObject::connect(&ftp, &MessageFtp::connectRefusedInsecure, &ftp,
                     [](const QString& host) { dialogs().error(tlsRefusedText(QStringLiteral("FTP"), host)); });
}

void speakFor(MainFollowUps& followUps)
{
    // A plain callback, so this replaces an earlier one. One missing file is enough for the
    // failure text, which leaves out the files that did arrive.
    followUps.downloadsEnded = [](const QStringList& downloaded, const QStringList& missing) {
        if (missing.isEmpty())
            dialogs().okBox(downloadCompleteText(downloaded));
        else
            dialogs().error(downloadFailureText(missing));
    };
}

void noSocketLibrary()
{
    dialogs().notice(QStringLiteral("error unit2 130"));
}

void unreadableSettings(const QString& path)
{
    dialogs().error(
        QStringLiteral("설정 파일을 읽을 수 없습니다: %1\n관리자에게 이 파일의 읽기 권한을 요청해주세요.").arg(path));
}

} // namespace coremessages
