#pragma once

class QCoreApplication;

// Qt's own texts in Korean: the standard buttons of the message boxes ("OK",
// "Yes", "No") and the folder and file choosers. Both programs call it right
// after making the application object. Qt's catalogue (qtbase_ko.qm) is
// looked for first in translations/ beside the executable (where the Windows
// install puts it), then in Qt's own translations folder (Debian's
// qt6-translations-l10n). Returns false, and Qt's texts stay English, when
// neither holds it.
bool loadQtTranslations(QCoreApplication& app);
