/*
 * Picks the public key that releases are checked against and does the checking with OpenSSL.
 * Fingerprinting and verification both start from PEM text and first turn it into an Ed25519 key,
 * so text without such a key is refused in one place. The replaceable test key is shared between
 * threads and read and written under a mutex.
 */
#include "ReleaseKey.h"

#include <QMutex>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace
{
// An engaged but empty `pem` means no key at all; nullopt means the built-in key applies.
struct Override
{
    QMutex mutex;
    std::optional<QByteArray> pem;
};

Override &override()
{
    static Override value;
    return value;
}

struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// The Ed25519 public key of a PEM text; null for anything else (another algorithm included, so
// that a key of another kind can never stand in for the release key).
Key publicKey(const QByteArray &pem)
{
    if (pem.isEmpty())
        return nullptr;
    // The BIO reads `pem` in place without copying it, so the text must outlive it; here both end
    // within this call.
    BIO *input = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!input)
        return nullptr;
    Key key(PEM_read_bio_PUBKEY(input, nullptr, nullptr, nullptr));
    BIO_free(input);
    ERR_clear_error();
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}
} // namespace

namespace ReleaseKey
{

QByteArray trusted()
{
    Override &hook = override();
    const QMutexLocker locker(&hook.mutex);
    if (hook.pem)
        return *hook.pem;
    return builtIn();
}

void setForTesting(std::optional<QByteArray> pem)
{
    Override &hook = override();
    const QMutexLocker locker(&hook.mutex);
    hook.pem = std::move(pem);
}

std::optional<QString> fingerprint(const QByteArray &pem)
{
    const Key key = publicKey(pem);
    if (!key)
        return std::nullopt;
    // A null pointer makes i2d_PUBKEY allocate the buffer itself. It is released right after
    // hashing, before the result is looked at, so both outcomes free it.
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed = EVP_Digest(der, size_t(length), digest, &digestLength, EVP_sha256(),
                                   nullptr) == 1;
    OPENSSL_free(der);
    if (!hashed)
        return std::nullopt;
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(digestLength)).toHex());
}

Verdict verify(const QByteArray &pem, const QByteArray &message, const QByteArray &signature)
{
    const Key key = publicKey(pem);
    if (!key)
        return {false, QStringLiteral("鍵を読めません")};
    const Context context(EVP_MD_CTX_new());
    if (!context)
        return {false, QStringLiteral("コード ") + QString::number(ERR_get_error())};
    // Ed25519 signs the message itself: no digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        const unsigned long code = ERR_get_error();
        ERR_clear_error();
        return {false, QStringLiteral("コード ") + QString::number(code)};
    }
    // The call gives 1 for a match, 0 for a mismatch and possibly a negative value for an error,
    // so only exactly 1 may count as valid.
    const int checked = EVP_DigestVerify(
        context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
        size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
        size_t(message.size()));
    ERR_clear_error();
    if (checked == 1)
        return {true, QString()};
    return {false, QStringLiteral("署名が正しくありません")};
}

} // namespace ReleaseKey
