#pragma once

// Where a pane records the folders it visits. The folder-history database is a subsystem of its
// own; until it is installed with setShared(), visits go nowhere. Main thread only.

#include <QDateTime>
#include <QUrl>

class FolderHistory
{
public:
    virtual ~FolderHistory() = default;
    // Records one visit; failures are not reported.
    virtual void visit(const QUrl &folder, const QDateTime &now) = 0;

    static FolderHistory *shared();
    // Installs the history every pane records into (not owned); nullptr restores the default.
    static void setShared(FolderHistory *history);
};
