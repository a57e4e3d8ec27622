/*
 * Runs one CopyEngine copy with an observer that ignores progress and never cancels, and turns the
 * outcome into an optional error.
 */
#include "QuietCopy.h"

#include "platform/CopyEngine.h"

#include <cerrno>

namespace {

class SilentObserver : public CopyEngine::Observer
{
public:
    void itemStarted(const QString &) override {}
    void dataCopied(qint64) override {}
    void itemFinished() override {}
    bool cancelled() override { return false; }
};

} // namespace

std::optional<FileError> copyQuietly(const QString &from, const QString &to,
                                     CopyEngine::Report *made)
{
    SilentObserver observer;
    const CopyEngine::Report report = CopyEngine::copyItem(from, to, observer);
    // Handed over before the outcome is judged, so the caller has the report after a failed copy
    // too.
    if (made)
        *made = report;
    switch (report.outcome) {
    case CopyEngine::Outcome::Done:
        return std::nullopt;
    case CopyEngine::Outcome::DestinationExists:
        return FileError(EEXIST, to);
    case CopyEngine::Outcome::Cancelled:
        return FileError(ECANCELED, to);
    case CopyEngine::Outcome::Failed:
        break;
    }
    // A failure without an error number becomes EIO, and one without a path names the destination.
    return FileError(report.error != 0 ? report.error : EIO,
                     report.path.isEmpty() ? to : report.path);
}
