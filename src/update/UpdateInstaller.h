#pragma once

// Installing a newer release in place of the running copy. A copy may replace itself only with a
// download whose code signature names the same distribution team as its own, read from its own
// signature at run time. On this platform no running copy carries such a signature (there is no
// team identifier to read), so it can never install an update itself: canInstall() is always false,
// and the update checker offers the browser download instead. start() exists for the day a signed
// build can verify what it downloads; until then it opens the download address, exactly as the
// checker does when it cannot install, and never pretends to install. Main thread.

#include <QString>

#include <optional>

struct ReleaseInfo;

namespace UpdateInstaller
{

// The signing team identifier of the running copy; absent for a build without a distribution
// signature, which is every build here.
std::optional<QString> ownTeamIdentifier();

// Whether this copy can update itself.
bool canInstall();

// Hands the release to the installer. Without a way to verify the download, this opens the
// release's download address with the user's default application for it.
void start(const ReleaseInfo &info);

// Test hook: answer canInstall() with `answer` (nothing: the real answer again).
void setCanInstallForTesting(std::optional<bool> answer);

} // namespace UpdateInstaller
