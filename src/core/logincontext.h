#pragma once

#include <QString>

// Program-wide values of the main program: written by start-up and login,
// read everywhere. Defaults hold until a login succeeds.
struct LoginContext {
    QString exeName;                                     // file-name part of the program's path
    QString installFolder;                               // folder of the install files, no trailing separator
    QString updateAddress;                               // dotted IPv4 address of the update service
    QString recordingFolder;                             // local folder of the recordings
    QString webBaseUrl;                                  // base of every web page opened, ends in "/"
    QString remoteRoot = QStringLiteral("/public_html"); // FTP prefix of all transfers
    QString academyCode;                                 // chosen branch index, "1" to "5"
    QString memberKey;                                   // m_no of the student's members row
    QString studentLevel;                                // m_stu_level as decimal text
    QString studentName;                                 // m_name
    QString loginDiag;                                   // login diagnostic text ("FTP SUC" / "FTP FAIL", version)
};

LoginContext& loginContext();
// Back to the values of a fresh start (tests run several logins in one process).
void resetLoginContext();
