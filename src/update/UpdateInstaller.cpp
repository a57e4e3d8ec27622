#include "UpdateInstaller.h"

#include "ReleaseInfo.h"

#include <QDesktopServices>

namespace
{
std::optional<bool> &canInstallOverride()
{
    static std::optional<bool> answer;
    return answer;
}
} // namespace

std::optional<QString> UpdateInstaller::ownTeamIdentifier()
{
    return std::nullopt;
}

bool UpdateInstaller::canInstall()
{
    if (const std::optional<bool> answer = canInstallOverride())
        return *answer;
    // Without a team identifier there is nothing to check a download against.
    return ownTeamIdentifier().has_value();
}

void UpdateInstaller::start(const ReleaseInfo &info)
{
    QDesktopServices::openUrl(info.download);
}

void UpdateInstaller::setCanInstallForTesting(std::optional<bool> answer)
{
    canInstallOverride() = answer;
}
