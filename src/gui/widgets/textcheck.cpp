/*
 * Refuses an empty field with the given message; spaces count as text.
 */
#include "textcheck.h"

#include "core/ports.h"

#include <QLineEdit>

bool TextCheck(QLineEdit* edit, const QString& message)
{
    if (edit->text().isEmpty()) {
        dialogs().notice(message);
        return false;
    }
    return true;
}
