#include "core/usecases/login.h"

#include "core/db/database.h"
#include "core/db/statements.h"
#include "core/faillog.h"
#include "core/transfer/mainftpsession.h"

namespace {

// The level picture's name comes from the database: it may name a file of
// the install folder, never a path elsewhere.
bool isPlainFileName(const QString& name)
{
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QChar(0))
            return false;
    }
    return true;
}

} // namespace

namespace usecases {

StudentLookup lookUpStudent(Database& db, const QString& academyCode, const QString& id, const QString& password)
{
    faillog::setAction(QStringLiteral("login"));
    faillog::addSecret(password);
    StudentLookup out;
    try {
        // Left by an exception, the scope keeps the statement (see DbStatement).
        DbStatement lookup(db, db.query, statements::studentLookup(academyCode, id, password));
        SqlQuery& row = lookup.select();
        if (row.eof()) {
            out.result = StudentLookup::Result::NotFound;
            return out;
        }
        Student& s = out.student;
        s.activeFtp = row.field(QStringLiteral("m_ftp")) == QLatin1String("0");
        bool isNumber = false;
        const int level = row.field(QStringLiteral("m_stu_level")).toInt(&isNumber);
        if (!isNumber)
            return out; // a level that is no number ends the login like a database error
        s.level = QString::number(level);
        s.name = row.field(QStringLiteral("m_name"));
        s.memberKey = row.field(QStringLiteral("m_no"));
        s.levelPicture = QStringLiteral("level_") + row.field(QStringLiteral("m_img")) + QStringLiteral(".bmp");
        if (!isPlainFileName(s.levelPicture))
            return out;
        out.result = StudentLookup::Result::Found;
    } catch (const DbError&) {
        out.result = StudentLookup::Result::Failed;
    }
    return out;
}

AfterLogin afterLogin(Database& db, MainFtpSession* ftp, const QString& academyCode, const QString& memberKey,
                      const QString& today)
{
    faillog::setAction(QStringLiteral("login"));
    AfterLogin out;
    if (ftp)
        out.ftpProbe = ftp->probeAtLogin();
    try {
        // The login log (memlog) is not written: logins are not recorded.
        // Today by this computer's clock, not the server's.
        DbStatement lookup(db, db.lookupQuery, statements::dayFigures(academyCode, memberKey, today));
        SqlQuery& row = lookup.select();
        if (!row.eof()) {
            out.recordFound = true;
            out.speaking1 = row.field(QStringLiteral("m_item21"));
            out.speaking2 = row.field(QStringLiteral("m_item22"));
            out.speaking3 = row.field(QStringLiteral("m_item23"));
            out.vocabulary = row.field(QStringLiteral("m_item3"));
            out.listeningMinutes = row.field(QStringLiteral("m_item4"));
        }
        lookup.release();
        out.figuresRead = true;
    } catch (const DbError&) {
        // The login stays successful and the main window usable.
    }
    return out;
}

} // namespace usecases
