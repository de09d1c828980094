#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Signed program files. A signed file is the program's bytes followed by a
// trailer of 88 bytes: the release's version (16 bytes: the version the
// program was built with, ASCII, padded with zero bytes), the 64-byte
// Ed25519ph signature (the streaming, pre-hashed Ed25519 of libsodium's
// crypto_sign_init/update/final) of the program's bytes followed by those 16
// version bytes, then the 8 ASCII bytes "MWSIG002". The service carries the
// signed file unchanged; the updater checks it, refuses a release older than
// the program in place and installs the program's bytes without the trailer.
// Files of the earlier trailer ("MWSIG001", no version) count as unsigned.
namespace updatesignature {

constexpr int kVersionSize = 16;
constexpr int kSignatureSize = 64;
constexpr int kMagicSize = 8;
constexpr int kTrailerSize = kVersionSize + kSignatureSize + kMagicSize;
constexpr int kPublicKeySize = 32;
constexpr int kSeedSize = 32;
QByteArray magic();

// A release version: one to four numbers of at most nine digits joined by
// dots ("1.0", "2.10.3"), as the build's MW_VERSION takes them.
bool validVersion(const QByteArray& version);
// -1, 0 or 1 as a is older than, the same as or newer than b, number by
// number ("1.10" is newer than "1.9"; "1.0" and "1.0.0" are the same). Both
// must be valid.
int compareVersions(const QByteArray& a, const QByteArray& b);

// 32 key bytes from 64 hex digits (blanks around them allowed); nullopt otherwise.
std::optional<QByteArray> parsePublicKey(const QString& hex);

enum class Check {
    Valid,
    Missing, // shorter than a trailer, or no "MWSIG002" at its end
    Invalid, // a trailer whose signature does not match the bytes, the version or the key,
             // or whose version is not a valid one
};

// Checks a file while it streams by, holding back the last 72 bytes seen so
// that memory does not grow with the file.
class StreamVerifier {
public:
    StreamVerifier();
    ~StreamVerifier();
    StreamVerifier(const StreamVerifier&) = delete;
    StreamVerifier& operator=(const StreamVerifier&) = delete;

    void feed(const char* data, qint64 size);
    // After the last piece: the verdict for that key (32 bytes).
    Check finish(const QByteArray& publicKey);
    // Bytes of the program without its trailer (valid after finish).
    qint64 payloadSize() const { return m_payload; }
    // The signed version (valid after finish returned Valid).
    QByteArray version() const { return m_version; }

private:
    struct State;
    State* m_state;
    QByteArray m_tail;
    QByteArray m_version;
    qint64 m_payload = 0;
};

Check verifyFile(const QString& path, const QByteArray& publicKey, qint64* payloadSize = nullptr,
                 QByteArray* version = nullptr);

// Key pairs of the release tool: the secret is the 32-byte Ed25519 seed.
struct KeyPair {
    QByteArray seed;
    QByteArray publicKey;
};
KeyPair generateKeyPair();
std::optional<QByteArray> publicKeyOfSeed(const QByteArray& seed);
// Writes input's bytes plus the trailer for version (validVersion) to output.
bool signFile(const QString& input, const QString& output, const QByteArray& seed, const QByteArray& version,
              QString* error);

} // namespace updatesignature
