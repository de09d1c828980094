#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Signed program files. A signed file is the program's bytes followed by a
// trailer of 72 bytes: the 64-byte Ed25519ph signature (the streaming, pre-
// hashed Ed25519 of libsodium's crypto_sign_init/update/final) of the
// program's bytes, then the 8 ASCII bytes "MWSIG001". The service carries the
// signed file unchanged; the updater checks it and installs the program's
// bytes without the trailer.
namespace updatesignature {

constexpr int kSignatureSize = 64;
constexpr int kMagicSize = 8;
constexpr int kTrailerSize = kSignatureSize + kMagicSize;
constexpr int kPublicKeySize = 32;
constexpr int kSeedSize = 32;
QByteArray magic();

// 32 key bytes from 64 hex digits (blanks around them allowed); nullopt otherwise.
std::optional<QByteArray> parsePublicKey(const QString& hex);

enum class Check {
    Valid,
    Missing, // shorter than a trailer, or no "MWSIG001" at its end
    Invalid, // a trailer whose signature does not match the bytes or the key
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

private:
    struct State;
    State* m_state;
    QByteArray m_tail;
    qint64 m_payload = 0;
};

Check verifyFile(const QString& path, const QByteArray& publicKey, qint64* payloadSize = nullptr);

// Key pairs of the release tool: the secret is the 32-byte Ed25519 seed.
struct KeyPair {
    QByteArray seed;
    QByteArray publicKey;
};
KeyPair generateKeyPair();
std::optional<QByteArray> publicKeyOfSeed(const QByteArray& seed);
// Writes input's bytes plus the trailer to output.
bool signFile(const QString& input, const QString& output, const QByteArray& seed, QString* error);

} // namespace updatesignature
