#pragma once

// Whether the files and folders the sidebar shows exist, and which are folders. Answers come from
// a cache that checks on the utility pool fill, so no stat runs on the main thread: a favourite on
// a network share that stopped answering must not freeze every window. A path not looked at yet
// has no answer; asking check() for it (again) queues a look.
//
// Checks are coalesced: while one batch runs, new paths wait for the next. A list asked for again
// while it still waits (the very same list: a caller that keeps its list hands it over as is) is
// queued once; repeated paths are weeded out in the background. Main thread only; the background
// work gets copies of the paths and hands back values.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class ItemPresence : public QObject
{
    Q_OBJECT

public:
    struct Facts
    {
        bool exists = false;      // something is at the path, a symbolic link followed
        bool isDirectory = false; // it is a folder (a link to one counts)

        bool operator==(const Facts &) const = default;
    };

    explicit ItemPresence(QObject *parent = nullptr);
    ~ItemPresence() override;

    // The cached answer for a path, or nothing when it was never looked at.
    std::optional<Facts> facts(const QString &path) const;
    // Queues a look at each path, even one with a cached answer.
    void check(const QStringList &paths);
    void check(const QString &path) { check(QStringList{path}); }

    // Whether looks are queued or running.
    bool isChecking() const { return m_running || !m_pending.isEmpty(); }

    // What the look gives, run where it may block.
    static Facts look(const QString &path);

Q_SIGNALS:
    // Paths whose answer changed or became known, after the cache holds it.
    void changed(const QSet<QString> &paths);
    // The queue ran empty.
    void idle();

private:
    void startNext();

    QHash<QString, Facts> m_facts;
    QList<QStringList> m_pending; // the lists asked for, as they were handed over
    bool m_running = false;
};
