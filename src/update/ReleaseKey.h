#pragma once

// The release key: an Ed25519 key pair whose private half signs release archives
// (scripts/make-release) and whose public half is built into the program (the CMake option
// TOVREL_RELEASE_PUBLIC_KEY). The fingerprint of the public half, SHA-256 over its DER form in
// lower-case hexadecimal, names who signs the releases this copy trusts. Thread-safe but for the
// test hook, which is set before any work starts.

#include <QByteArray>
#include <QString>

#include <optional>

namespace ReleaseKey
{

// The public key this build was made with, as PEM text; empty for a build without one.
QByteArray builtIn();

// The key downloads are checked against: the built-in one, or the one a test set.
QByteArray trusted();

// Test hook: trust `pem` instead of the built-in key (empty: none); nothing restores it.
void setForTesting(std::optional<QByteArray> pem);

// The fingerprint of the Ed25519 public key in `pem`; absent when it holds no such key.
std::optional<QString> fingerprint(const QByteArray &pem);

struct Verdict
{
    bool valid = false;
    QString problem; // when not valid: why, as the user reads it
};

// Whether `signature` is the Ed25519 signature of `message` made with the private half of the
// public key in `pem`.
Verdict verify(const QByteArray &pem, const QByteArray &message, const QByteArray &signature);

} // namespace ReleaseKey
