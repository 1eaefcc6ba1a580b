/*
 * Computes SHA-256 digests and creates, applies and checks Ed25519 keys and signatures through
 * OpenSSL's EVP interface. A digest object owns one EVP context: it is set up in the constructor,
 * fed by any number of updates and closed by a single finish. The signature functions keep no
 * state between calls; they rebuild an OpenSSL key from its 32 raw bytes, use it once and free it
 * through an owning pointer. Unusable key bytes give an empty optional or false, while failed
 * setup of a digest or of key generation throws.
 */
#include "platform/crypto.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vh::platform {

namespace {
// Fetched once: an implicit fetch through EVP_sha256() searches the provider
// tables again for every digest, which costs more than hashing a small file.
const EVP_MD *sha256Algorithm()
{
    static EVP_MD *const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}
} // namespace

struct Sha256::State {
    EVP_MD_CTX *context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    const EVP_MD *algorithm = sha256Algorithm();
    // The tests run left to right, so the init call never sees a null context or algorithm.
    // Throwing here leaks nothing: m_state is already constructed, and its destruction frees the
    // context.
    if (!algorithm || !m_state->context || EVP_DigestInit_ex2(m_state->context, algorithm, nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// Defaulted here, after State is complete, because destroying the state needs its full definition.
// A moved-from object has no state left and may only be destroyed or assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;

void Sha256::update(QByteArrayView bytes)
{
    update(bytes.data(), bytes.size());
}

void Sha256::update(const char *data, qsizetype size)
{
    // Empty input leaves the digest as it is. The test also keeps a negative size from turning
    // into a huge size_t.
    if (size > 0)
        EVP_DigestUpdate(m_state->context, data, size_t(size));
}

QByteArray Sha256::finish()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    // This closes the context and nothing initialises it again, so an object yields one digest and
    // takes no updates afterwards.
    EVP_DigestFinal_ex(m_state->context, reinterpret_cast<unsigned char *>(digest.data()), &length);
    return digest;
}

QByteArray Sha256::hash(QByteArrayView bytes)
{
    Sha256 sha;
    sha.update(bytes);
    return sha.finish();
}

namespace ed25519 {

namespace {
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

Key secretKey(const QByteArray &secret)
{
    // OpenSSL is told to read 32 bytes whatever the array holds, so a shorter one must be turned
    // away first. The null key makes publicKey() and sign() return nullopt.
    if (secret.size() != 32)
        return nullptr;
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(secret), 32));
}

QByteArray rawPublic(EVP_PKEY *key)
{
    QByteArray out(32, Qt::Uninitialized);
    // Goes in as the room available and comes back as the bytes written, hence the second test
    // below.
    size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(out.data()), &length) != 1
        || length != 32)
        return {};
    return out;
}
} // namespace

Ed25519KeyPair generate()
{
    EVP_PKEY *raw = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &raw) != 1) {
        EVP_PKEY_CTX_free(context);
        throw std::runtime_error("Ed25519 key generation failed");
    }
    EVP_PKEY_CTX_free(context);
    Key key(raw);
    Ed25519KeyPair pair;
    pair.secretKey.resize(32);
    size_t length = 32;
    EVP_PKEY_get_raw_private_key(
        key.get(), reinterpret_cast<unsigned char *>(pair.secretKey.data()), &length);
    pair.publicKey = rawPublic(key.get());
    return pair;
}

std::optional<QByteArray> publicKey(const QByteArray &secret)
{
    Key key = secretKey(secret);
    if (!key)
        return std::nullopt;
    return rawPublic(key.get());
}

std::optional<QByteArray> sign(const QByteArray &secret, QByteArrayView message)
{
    Key key = secretKey(secret);
    Context context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL then accepts only the
    // one-shot sign call, not a series of updates.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = 64;
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
            reinterpret_cast<const unsigned char *>(message.data()), size_t(message.size()))
            != 1
        || length != 64)
        return std::nullopt;
    return signature;
}

bool verify(const QByteArray &publicKey, const QByteArray &signature, QByteArrayView message)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), 32));
    Context context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL may also return a negative number for an error, which would
    // count as true if converted directly.
    return EVP_DigestVerify(context.get(), bytes(signature), 64,
               reinterpret_cast<const unsigned char *>(message.data()), size_t(message.size()))
        == 1;
}

} // namespace ed25519
} // namespace vh::platform
