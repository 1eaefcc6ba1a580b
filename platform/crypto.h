#pragma once

// SHA-256 and Ed25519, the two primitives the launcher trusts. Keys and
// signatures are raw bytes (32-byte keys, 64-byte signatures); callers decode
// Base64 themselves.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace vh::platform {

// Incremental SHA-256 (hardware-accelerated where the CPU has it).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256 &&) noexcept;
    Sha256 &operator=(Sha256 &&) noexcept;

    void update(QByteArrayView bytes);
    void update(const char *data, qsizetype size);
    // The 32-byte digest; the object cannot be fed afterwards.
    QByteArray finish();

    static QByteArray hash(QByteArrayView bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

struct Ed25519KeyPair {
    QByteArray secretKey; // 32-byte seed
    QByteArray publicKey; // 32 bytes
};

namespace ed25519 {
// A fresh key pair from the system's random source.
Ed25519KeyPair generate();
// The public half of a 32-byte secret; nullopt when the secret is malformed.
std::optional<QByteArray> publicKey(const QByteArray &secretKey);
// The 64-byte signature of `message`; nullopt when the secret is malformed.
std::optional<QByteArray> sign(const QByteArray &secretKey, QByteArrayView message);
// Whether `signature` is a valid signature of `message` by `publicKey`.
// Malformed keys or signatures are simply not valid.
bool verify(const QByteArray &publicKey, const QByteArray &signature, QByteArrayView message);
} // namespace ed25519

} // namespace vh::platform
