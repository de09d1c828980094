#pragma once

#include <QString>

class Database;
class MainFtpSession;

// The login's work with the servers, in its order: the lookup of the
// student in the chosen branch, then, once the window has opened for him,
// the probe of the FTP server and today's study figures.
namespace usecases {

// The student's members row as the login needs it.
struct Student {
    QString memberKey;      // m_no
    QString name;           // m_name
    QString level;          // m_stu_level, as a whole number
    QString levelPicture;   // "level_" + m_img + ".bmp", a plain file name of the install folder
    bool activeFtp = false; // m_ftp is "0": the main window's transfers use active mode
};

struct StudentLookup {
    enum class Result { Failed, NotFound, Found };
    Result result = Result::Failed; // a database error, or a row the login cannot use
    Student student;
};

// The student with this id and password in the branch academyCode (Login).
StudentLookup lookUpStudent(Database& db, const QString& academyCode, const QString& id, const QString& password);

// What follows a login on the servers (IniFtp, then LoginInit's lookup).
struct AfterLogin {
    QString ftpProbe;         // "FTP SUC" or "FTP FAIL", for the login diagnostic text
    bool figuresRead = false; // today's record was read (it may not exist)
    bool recordFound = false;
    QString speaking1, speaking2, speaking3, vocabulary, listeningMinutes; // m_item21..23, m_item3, m_item4
};
// Without an FTP session (ftp null) there is no probe.
AfterLogin afterLogin(Database& db, MainFtpSession* ftp, const QString& academyCode, const QString& memberKey,
                      const QString& today);

} // namespace usecases
