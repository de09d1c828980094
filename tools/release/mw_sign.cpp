// mw-sign: the release tool that signs program files for the updater.
//
//   mw-sign keygen SECRET_KEY_FILE          new key pair; prints the public key (hex)
//   mw-sign public SECRET_KEY_FILE          prints the public key (hex) of a secret key
//   mw-sign sign SECRET_KEY_FILE IN OUT VERSION
//                                           OUT := IN + trailer signing IN and VERSION
//   mw-sign verify PUBLIC_KEY_HEX FILE      exit 0 when FILE carries a valid signature;
//                                           prints "valid VERSION"
//
// VERSION is the version the program was built with (the build's MW_VERSION,
// which the program reports in its self-test): the updater installs the file
// only when the program reports that version, and never over a newer one.
// The secret key file holds the 64 hex digits of the 32-byte Ed25519 seed and
// a line break, readable by its owner only. The public key goes to the
// deployment's [update] public_key. The trailer is described in
// src/core/update/signature.h.

#include "core/update/signature.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: mw-sign keygen SECRET_KEY_FILE\n"
                 "       mw-sign public SECRET_KEY_FILE\n"
                 "       mw-sign sign SECRET_KEY_FILE INPUT OUTPUT VERSION\n"
                 "       mw-sign verify PUBLIC_KEY_HEX FILE\n");
    return 2;
}

int fail(const QString& why)
{
    std::fprintf(stderr, "mw-sign: %s\n", qPrintable(why));
    return 1;
}

std::optional<QByteArray> readSeed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray hex = file.read(200).trimmed();
    const QByteArray seed = QByteArray::fromHex(hex);
    if (hex.size() != 2 * updatesignature::kSeedSize || seed.size() != updatesignature::kSeedSize)
        return std::nullopt;
    return seed;
}

void printHex(const QByteArray& bytes)
{
    std::printf("%s\n", bytes.toHex().constData());
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return usage();
    const QString command = QString::fromLocal8Bit(argv[1]);
    const QString first = QString::fromLocal8Bit(argv[2]);

    if (command == QLatin1String("keygen") && argc == 3) {
        const updatesignature::KeyPair pair = updatesignature::generateKeyPair();
        QFile file(first);
        // Never overwrite a key: files signed with it would no longer install.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return fail(QStringLiteral("cannot create %1 (it must not exist yet)").arg(first));
        if (file.write(pair.seed.toHex() + '\n') != 2 * updatesignature::kSeedSize + 1 || !file.flush())
            return fail(QStringLiteral("cannot write %1").arg(first));
        printHex(pair.publicKey);
        return 0;
    }
    if (command == QLatin1String("public") && argc == 3) {
        const auto seed = readSeed(first);
        if (!seed)
            return fail(QStringLiteral("%1 holds no secret key").arg(first));
        printHex(*updatesignature::publicKeyOfSeed(*seed));
        return 0;
    }
    if (command == QLatin1String("sign") && argc == 6) {
        const auto seed = readSeed(first);
        if (!seed)
            return fail(QStringLiteral("%1 holds no secret key").arg(first));
        QString error;
        if (!updatesignature::signFile(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), *seed,
                                       QByteArray(argv[5]), &error))
            return fail(error);
        return 0;
    }
    if (command == QLatin1String("verify") && argc == 4) {
        const auto key = updatesignature::parsePublicKey(first);
        if (!key)
            return fail(QStringLiteral("the public key must be 64 hex digits"));
        QByteArray version;
        switch (updatesignature::verifyFile(QString::fromLocal8Bit(argv[3]), *key, nullptr, &version)) {
        case updatesignature::Check::Valid:
            std::printf("valid %s\n", version.constData());
            return 0;
        case updatesignature::Check::Missing:
            std::printf("no signature\n");
            return 1;
        case updatesignature::Check::Invalid:
            std::printf("invalid signature\n");
            return 1;
        }
    }
    return usage();
}
