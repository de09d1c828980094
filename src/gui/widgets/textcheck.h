#pragma once

#include <QString>

class QLineEdit;

// False, after showing message as a plain notice, when the field is empty.
bool TextCheck(QLineEdit* edit, const QString& message);
