#include "gui/login/logininit.h"

#include "core/db/database.h"
#include "core/db/statements.h"
#include "core/logincontext.h"
#include "core/ports.h"

#include <QLineEdit>
#include <QWidget>

#include <exception>

void initAfterLogin(Database& db, const LoginInitTargets& targets)
{
    LoginContext& c = loginContext();
    try {
        // The login log (memlog) is not written: logins are not recorded.
        // The diagnostic text it would carry is kept all the same.
        c.loginDiag += QLatin1Char(',') + targets.versionText;

        // Today by this computer's clock, not the server's.
        const QString today = appClock().today().toString(QStringLiteral("yyyy-MM-dd"));
        DbStatement lookup(db, db.lookupQuery, statements::dayFigures(c.academyCode, c.memberKey, today));
        SqlQuery& sql2 = lookup.select();
        if (!sql2.eof()) {
            const struct {
                QLineEdit* field;
                const char* column;
            } figures[] = {{targets.speakingCount1, "m_item21"},
                           {targets.speakingCount2, "m_item22"},
                           {targets.speakingCount3, "m_item23"},
                           {targets.vocabularyCount, "m_item3"},
                           {targets.listeningMinutes, "m_item4"}};
            for (const auto& f : figures) {
                if (f.field)
                    f.field->setText(sql2.field(QString::fromLatin1(f.column)));
            }
        }
        lookup.release();

        if (targets.progressPanel)
            targets.progressPanel->hide();
        if (targets.blankViewer)
            targets.blankViewer();
        if (targets.hideMessageTabs)
            targets.hideMessageTabs();
        if (targets.listUnsavedRecordings)
            targets.listUnsavedRecordings();
    } catch (const std::exception&) {
        // The login stays successful and the main window usable.
    }
}
