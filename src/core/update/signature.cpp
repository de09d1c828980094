/*
 * Signs program files and checks them with libsodium's multi-part signatures, reading in chunks so
 * that a file is never held whole. A signed file is the program followed by a trailer: the
 * zero-padded version, the signature, and the magic. The signature covers the program and then the
 * version field, so signFile() and StreamVerifier must hash them in that order. Verification goes
 * through feed() for each piece and finish() once at the end.
 */
#include "core/update/signature.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <cctype>

namespace updatesignature {

namespace {

constexpr qint64 kChunk = 1 << 16;

const unsigned char* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

bool ready()
{
    // sodium_init() returns 0 the first time, 1 when already initialised and -1 on failure, so
    // repeated calls are fine.
    return sodium_init() >= 0;
}

} // namespace

QByteArray magic()
{
    return QByteArrayLiteral("MWSIG002");
}

namespace {

// Expects text that validVersion() accepts: a part that is no number would count as 0.
QList<qint64> versionNumbers(const QByteArray& version)
{
    QList<qint64> numbers;
    for (const QByteArray& part : version.split('.'))
        numbers << part.toLongLong();
    return numbers;
}

// The 16 version bytes of the trailer.
QByteArray versionField(const QByteArray& version)
{
    // "1.2.10" becomes its six characters and ten zero bytes; a version of 16 characters fills the
    // field with no zero byte at all.
    QByteArray field = version.left(kVersionSize);
    field.append(kVersionSize - field.size(), '\0');
    return field;
}

} // namespace

bool validVersion(const QByteArray& version)
{
    // Takes "7" or "1.2.10", but not "1..2" (an empty part), "v1.2" (a letter) or five parts. At
    // most nine digits a part keeps every number well within qint64.
    if (version.isEmpty() || version.size() > kVersionSize)
        return false;
    const QList<QByteArray> parts = version.split('.');
    if (parts.size() > 4)
        return false;
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part.size() > 9)
            return false;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
        }
    }
    return true;
}

int compareVersions(const QByteArray& a, const QByteArray& b)
{
    const QList<qint64> x = versionNumbers(a);
    const QList<qint64> y = versionNumbers(b);
    // Compares number by number, a missing part counting as 0: "1.10" is above "1.9", and "1.2"
    // equals "1.2.0".
    for (int i = 0; i < qMax(x.size(), y.size()); ++i) {
        const qint64 p = x.value(i, 0);
        const qint64 q = y.value(i, 0);
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

std::optional<QByteArray> parsePublicKey(const QString& hex)
{
    const QByteArray text = hex.trimmed().toLatin1();
    if (text.size() != 2 * kPublicKeySize)
        return std::nullopt;
    // Each character is checked because QByteArray::fromHex() skips invalid ones instead of
    // failing, which would give a shorter key.
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return QByteArray::fromHex(text);
}

struct StreamVerifier::State {
    crypto_sign_state sign;
};

StreamVerifier::StreamVerifier() : m_state(new State)
{
    ready();
    crypto_sign_init(&m_state->sign);
}

StreamVerifier::~StreamVerifier()
{
    sodium_memzero(m_state, sizeof(State));
    delete m_state;
}

// The end of the stream is not known in advance, so the last kTrailerSize bytes are always held
// back in m_tail; only bytes pushed out of it by later ones are hashed as program. The pieces may
// be of any size.
void StreamVerifier::feed(const char* data, qint64 size)
{
    if (size <= 0)
        return;
    // Everything but the last kTrailerSize bytes seen so far is program.
    const qint64 total = m_tail.size() + size;
    // With a full tail and a chunk of 65536 bytes, release is 65536: the whole tail is hashed
    // first, then the chunk's beginning, and the chunk's last kTrailerSize bytes become the new
    // tail.
    qint64 release = total - kTrailerSize;
    if (release <= 0) {
        m_tail.append(data, int(size));
        return;
    }
    const qint64 fromTail = qMin<qint64>(release, m_tail.size());
    if (fromTail > 0)
        crypto_sign_update(&m_state->sign, bytes(m_tail), size_t(fromTail));
    const qint64 fromData = release - fromTail;
    if (fromData > 0)
        crypto_sign_update(&m_state->sign, reinterpret_cast<const unsigned char*>(data), size_t(fromData));
    m_payload += release;
    m_tail.remove(0, int(fromTail));
    m_tail.append(data + fromData, int(size - fromData));
}

// Missing means that there is no trailer, Invalid that there is one but the key's size, the
// signature or the version does not hold. Call it once: it adds the version field to the hash and
// finalises it.
Check StreamVerifier::finish(const QByteArray& publicKey)
{
    if (m_tail.size() < kTrailerSize || !m_tail.endsWith(magic()))
        return Check::Missing;
    if (publicKey.size() != kPublicKeySize)
        return Check::Invalid;
    const QByteArray field = m_tail.left(kVersionSize);
    QByteArray signature = m_tail.mid(kVersionSize, kSignatureSize);
    crypto_sign_update(&m_state->sign, bytes(field), size_t(field.size()));
    const int r = crypto_sign_final_verify(&m_state->sign, reinterpret_cast<unsigned char*>(signature.data()),
                                           bytes(publicKey));
    // The version: up to its first zero byte, and nothing but zero bytes after it.
    const int end = field.indexOf('\0');
    const QByteArray version = end < 0 ? field : field.left(end);
    // Padding the version again must give the same field, which rejects bytes after the first
    // zero: "1.2", a zero and "3" would be rebuilt without the "3".
    if (r != 0 || versionField(version) != field || !validVersion(version))
        return Check::Invalid;
    m_version = version;
    return Check::Valid;
}

// A file that cannot be opened or read counts as Missing and leaves payloadSize and version
// untouched. Otherwise payloadSize is filled in whatever the result, so it means something only
// with Valid.
Check verifyFile(const QString& path, const QByteArray& publicKey, qint64* payloadSize, QByteArray* version)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Check::Missing;
    StreamVerifier verifier;
    QByteArray chunk(int(kChunk), '\0');
    for (;;) {
        const qint64 n = file.read(chunk.data(), kChunk);
        if (n < 0)
            return Check::Missing;
        if (n == 0)
            break;
        verifier.feed(chunk.constData(), n);
    }
    const Check check = verifier.finish(publicKey);
    if (payloadSize)
        *payloadSize = verifier.payloadSize();
    if (version)
        *version = verifier.version();
    return check;
}

// The seed is all that needs keeping: publicKeyOfSeed() derives the same public key from it each
// time.
KeyPair generateKeyPair()
{
    ready();
    KeyPair pair;
    pair.seed.resize(kSeedSize);
    randombytes_buf(pair.seed.data(), kSeedSize);
    pair.publicKey = *publicKeyOfSeed(pair.seed);
    return pair;
}

std::optional<QByteArray> publicKeyOfSeed(const QByteArray& seed)
{
    if (!ready() || seed.size() != kSeedSize)
        return std::nullopt;
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, '\0');
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(pk.data()), sk, bytes(seed));
    // Only the public key is wanted; the secret key that comes with it is wiped from the stack.
    sodium_memzero(sk, sizeof sk);
    return pk;
}

// Copies input to output while hashing it, then appends the trailer. The two must be different
// files, since output is truncated before input is read. After a false, output may hold a partial
// copy.
bool signFile(const QString& input, const QString& output, const QByteArray& seed, const QByteArray& version,
              QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Seed and version are checked before the files are opened, so a bad argument leaves an
    // existing output as it was.
    if (!ready() || seed.size() != kSeedSize)
        return fail(QStringLiteral("the secret key must be a 32-byte seed"));
    if (!validVersion(version))
        return fail(QStringLiteral("the version must be one to four numbers joined by dots, not '%1'")
                        .arg(QString::fromLatin1(version)));
    QFile in(input);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(input));
    QFile out(output);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1").arg(output));

    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, bytes(seed));
    crypto_sign_state state;
    crypto_sign_init(&state);
    QByteArray chunk(int(kChunk), '\0');
    for (;;) {
        const qint64 n = in.read(chunk.data(), kChunk);
        if (n < 0) {
            // Every way out after the key pair is made has to wipe sk first.
            sodium_memzero(sk, sizeof sk);
            return fail(QStringLiteral("cannot read %1").arg(input));
        }
        if (n == 0)
            break;
        crypto_sign_update(&state, bytes(chunk), size_t(n));
        if (out.write(chunk.constData(), n) != n) {
            sodium_memzero(sk, sizeof sk);
            return fail(QStringLiteral("cannot write %1").arg(output));
        }
    }
    const QByteArray field = versionField(version);
    crypto_sign_update(&state, bytes(field), size_t(field.size()));
    QByteArray signature(kSignatureSize, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr, sk);
    sodium_memzero(sk, sizeof sk);
    // The flush brings out write errors that buffering would otherwise hide until the file is
    // closed.
    if (out.write(field + signature + magic()) != kTrailerSize || !out.flush())
        return fail(QStringLiteral("cannot write %1").arg(output));
    return true;
}

} // namespace updatesignature
