#pragma once

#include <QString>

#include <optional>

// The small files of the install folder, each read and written whole with
// plain byte access.
namespace installfiles {

QString filePath(const QString& installFolder, const QString& name);

// Saved-credentials file "conf": two lines, each the base64 of a value sealed
// with the user's data protection, separated by one line feed, no final break.
struct SavedCredentials {
    QString id;       // empty when its line cannot be decoded or unsealed
    QString password; // likewise
};
std::optional<SavedCredentials> readCredentials(const QString& installFolder);
// False when the file could not be written whole (it then keeps its earlier content).
bool writeCredentials(const QString& installFolder, const QString& id, const QString& password);

// Last-academy file "academy": the academy code as decimal digits, no line break.
// The index to select: 0 when the file is missing; -1 (no item) when its
// first line is not a whole number.
int readLastAcademy(const QString& installFolder);
bool writeLastAcademy(const QString& installFolder, const QString& academyCode);

// Writes data to path in one step (a reader never sees half a file) and puts
// it on the disk before it returns (a power cut afterwards leaves the whole
// file). False when any step failed: the earlier content is then unchanged.
// ownerOnly: readable and writable by its owner alone from the start.
bool writeWhole(const QString& path, const QByteArray& data, bool ownerOnly = false);
// Copies a file the same way, keeping its permissions.
bool copyWhole(const QString& from, const QString& to);

} // namespace installfiles
