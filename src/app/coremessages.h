#pragma once

#include <QString>

class CoreThread;
class MainFtpSession;
class MessageFtp;
struct MainFollowUps;

// What the person is told of the core's reports: each report connected to
// the dialogs port with the program's own text. The main window connects
// its parts once; a test that builds one of them alone connects it the same
// way. Slots run in the order of their connections, so connect these after
// the other slots of a report (the button enabled again before the message).
namespace coremessages {

// gaveUp(): the error box "DB 접속에러입니다.잠시후에 다시 시도해주세요.", or,
// when the database client library could not be used, one that names its
// file and asks for the program to be installed again, or, when the server
// was refused for its encryption, tlsRefusedText (the library's reason,
// English, is in the failure log only);
// textRefused(): the error box that asks to remove the character.
void speakFor(CoreThread& core);
// The error box of a server refused for its encryption (no TLS where it is
// required, a certificate that fails the check), naming it: service is
// "DB" or "FTP", server its host (and port).
QString tlsRefusedText(const QString& service, const QString& server);
// connectGaveUp(): the error box "FTP 접속에러입니다.잠시후에 다시 시도해주세요."
// (a worker that gave up waits until it is dismissed); connectRefusedInsecure:
// tlsRefusedText.
void speakFor(MainFtpSession& ftp);
// The message box's connectRefusedInsecure: tlsRefusedText.
void speakFor(MessageFtp& ftp);
// The follow-ups' message after a download queue.
void speakFor(MainFollowUps& followUps);

// The start-up's notice when the socket library could not be started.
void noSocketLibrary();

// The start-up's error box for a settings file that is there but cannot be
// read (DeploymentSettings::unreadableFiles), naming it.
void unreadableSettings(const QString& path);

} // namespace coremessages
