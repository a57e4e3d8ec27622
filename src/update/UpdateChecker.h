#pragma once

// Asks the update feed, a small JSON document on the network, whether a release newer than the
// running one exists, and tells the user. Two entry points: the launch check stays silent unless it
// finds a newer release the user has not chosen to skip; the manual check always reports the
// outcome. A namespace of operations without stored state; the only lasting state is the skipped
// version in the application's defaults. Main thread only: the feed is loaded without blocking it
// and the outcome is shown on it. Each check first clears what an earlier run of the installer
// left behind (UpdateInstaller::removeLeftovers()).

#include "ReleaseInfo.h"
#include "platform/AlertPresenter.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace UpdateChecker
{

// The defaults key of the version the user chose to skip.
inline const QString skippedVersionKey = QStringLiteral("skippedUpdateVersion");

// The outcome of one check, compared by case and payload.
class Result
{
public:
    enum class Kind
    {
        available, // a newer release: info()
        failed, // the check failed: message(), already worded for the user
        upToDate, // the feed's version is not newer
    };

    static Result available(const ReleaseInfo &info);
    static Result failed(const QString &message);
    static Result upToDate();

    Kind kind() const { return m_kind; }
    // The release of `available`; empty for the other cases.
    const ReleaseInfo &info() const { return m_info; }
    // The text of `failed`; empty for the other cases.
    const QString &message() const { return m_message; }

    bool operator==(const Result &) const = default;

private:
    Kind m_kind = Kind::upToDate;
    ReleaseInfo m_info;
    QString m_message;
};

// Start a check as a task on the main thread and return at once.
void checkOnLaunch();
void checkManually();

// The checks those two start, for callers that await them.
QCoro::Task<> launchCheck();
QCoro::Task<> manualCheck();

// The running version: the application's version, or "0" when it names none.
QString currentVersion();

// The feed address: TOVREL_UPDATE_URL when it holds a URL, else the built-in address.
QUrl feedURL();

// Whether the dotted version `candidate` is newer than `current`.
bool isNewer(const QString &candidate, const QString &current);

// Loads the feed at `url` and judges it against `current`. Never throws: every failure is a
// `failed` result. The feed comes from outside: a body beyond 64 KiB is refused as soon as it
// shows (the connection is dropped, not read to its end), the whole request has a time limit
// besides the limit on silence, and the body is decoded and judged on a pool.
QCoro::Task<Result> fetch(QUrl url, QString current);

// Shows the outcome over `window` (null: application-modal) and acts on the user's answer. The task
// ends once the alert is answered.
QCoro::Task<> present(Result result, bool manual, QWidget *window);

// The alert for an outcome.
AlertPresenter::Alert makeAlert(const Result &result, bool manual);

// Test hook: the time limit of a whole request, in milliseconds; empty restores the real one.
void setTimeLimitForTesting(std::optional<int> milliseconds);

} // namespace UpdateChecker
