/*
 * Checks the hashing and signing wrappers three ways: against fixed digests, through a round trip
 * with freshly generated keys, and against a key pair read from files. The refusal cases share one
 * signature that has already verified, and each spoils a single input, so a false result can be
 * put down to that input alone.
 */
#include "platform/crypto.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vh::platform;

TEST(Sha256, MatchesKnownDigestsFedInPieces)
{
    EXPECT_EQ(Sha256::hash("").toHex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256 pieces;
    pieces.update("a");
    pieces.update("bc");
    EXPECT_EQ(pieces.finish().toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Ed25519, SignsAndVerifiesAndRefusesEverythingElse)
{
    const Ed25519KeyPair pair = ed25519::generate();
    ASSERT_EQ(pair.secretKey.size(), 32);
    EXPECT_EQ(ed25519::publicKey(pair.secretKey), pair.publicKey);
    const auto signature = ed25519::sign(pair.secretKey, "manifest bytes");
    ASSERT_TRUE(signature);
    EXPECT_TRUE(ed25519::verify(pair.publicKey, *signature, "manifest bytes"));

    QByteArray flipped = *signature;
    // XOR with 1 changes exactly one bit, so the byte differs from the original whatever value it
    // held.
    flipped[10] = char(flipped[10] ^ 1);
    const Ed25519KeyPair other = ed25519::generate();
    EXPECT_FALSE(ed25519::verify(pair.publicKey, flipped, "manifest bytes"));
    EXPECT_FALSE(ed25519::verify(pair.publicKey, *signature, "manifest bytez"));
    EXPECT_FALSE(ed25519::verify(other.publicKey, *signature, "manifest bytes"));
    EXPECT_FALSE(ed25519::verify(pair.publicKey.left(31), *signature, "manifest bytes"));
    EXPECT_FALSE(ed25519::verify(pair.publicKey, signature->left(63), "manifest bytes"));
    EXPECT_FALSE(ed25519::sign(QByteArray(31, 'x'), "m"));
}

TEST(Ed25519, AgreesWithTheBuildTreeDemoKeysMadeByOpenssl)
{
    QFile secretFile(QStringLiteral(VH_DEMO_KEY_DIR "/manifest.secret"));
    QFile publicFile(QStringLiteral(VH_DEMO_KEY_DIR "/manifest.public"));
    ASSERT_TRUE(secretFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(publicFile.open(QIODevice::ReadOnly));
    const QByteArray secret = QByteArray::fromBase64(secretFile.readAll().trimmed());
    const QByteArray publicKey = QByteArray::fromBase64(publicFile.readAll().trimmed());
    // A round trip alone would still pass if signing and verifying shared a mistake. Deriving the
    // public half of a key pair stored elsewhere rules that out.
    EXPECT_EQ(ed25519::publicKey(secret), publicKey);
}
