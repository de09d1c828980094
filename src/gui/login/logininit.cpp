#include "gui/login/logininit.h"

#include "core/logincontext.h"
#include "core/usecases/login.h"

#include <QLineEdit>
#include <QWidget>

void initAfterLogin(const usecases::AfterLogin& found, const LoginInitTargets& targets)
{
    LoginContext& c = loginContext();
    c.loginDiag += found.ftpProbe;
    // The login log (memlog) is not written: logins are not recorded. The
    // diagnostic text it would carry is kept all the same.
    c.loginDiag += QLatin1Char(',') + targets.versionText;
    if (!found.figuresRead)
        return;
    if (found.recordFound) {
        const struct {
            QLineEdit* field;
            const QString& value;
        } figures[] = {{targets.speakingCount1, found.speaking1},
                       {targets.speakingCount2, found.speaking2},
                       {targets.speakingCount3, found.speaking3},
                       {targets.vocabularyCount, found.vocabulary},
                       {targets.listeningMinutes, found.listeningMinutes}};
        for (const auto& f : figures) {
            if (f.field)
                f.field->setText(f.value);
        }
    }
    if (targets.progressPanel)
        targets.progressPanel->hide();
    if (targets.blankViewer)
        targets.blankViewer();
    if (targets.hideMessageTabs)
        targets.hideMessageTabs();
    if (targets.listUnsavedRecordings)
        targets.listUnsavedRecordings();
}
