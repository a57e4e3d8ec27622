#pragma once

// A release archive: a gzip-compressed tar file holding the program, its manifest (the
// application's identifier and version, as JSON) and a detached Ed25519 signature over both, made
// by scripts/make-release. It is unpacked with tar before anything in it can be checked, so the
// archive itself is untrusted: its members are listed with tar first (tar's own reading of the
// archive, so the check sees what the extraction will do) and it is unpacked only when every
// member stays inside the folder. Blocking: run on a pool.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace ReleaseArchive
{

// The items of a release, side by side at the top of the archive.
inline const QString programName = QStringLiteral("Tovrel");
inline const QString manifestName = QStringLiteral("manifest.json");
inline const QString signatureName = QStringLiteral("Tovrel.sig");

// One member as tar's verbose listing shows it.
struct Member
{
    char type = '?';     // the first letter of its mode: '-' file, 'd' folder, 'l' link, 'h' hard link, ...
    QByteArray name;     // as stored, bytes
    QByteArray target;   // of a link or hard link
    bool operator==(const Member &) const = default;
};

// The members of a listing made with LC_ALL=C, --numeric-owner, --full-time and
// --quoting-style=c; absent when a line does not read as one.
std::optional<QList<Member>> parseListing(const QByteArray &listing);

// Whether a member can be unpacked without reaching outside the folder: only files, folders,
// symbolic links and hard links; names relative and without ".."; a symbolic link's target
// relative and without ".." (so no chain of links can lead out either), a hard link's the same.
bool isSafe(const Member &member);

// Lists `archive`, checks every member and unpacks it into the existing folder `folder`: owner
// and special mode bits are not kept, nothing is replaced. False when it cannot be listed, when a
// member fails the check (then nothing is unpacked) or when tar fails.
bool extract(const QString &archive, const QString &folder);

// What the signature signs: a short text naming the SHA-256 digests (lower-case hexadecimal) of
// the manifest and of the program, so that neither can be swapped for another.
QByteArray signedText(const QByteArray &manifestDigest, const QByteArray &programDigest);

} // namespace ReleaseArchive
