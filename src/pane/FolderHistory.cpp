/*
 * Hands out the installed history, or a shared one that ignores visits while none is installed, so
 * shared() never returns null.
 */
#include "FolderHistory.h"

namespace
{

class NoFolderHistory final : public FolderHistory
{
public:
    void visit(const QUrl &, const QDateTime &) override {}
};

FolderHistory *&installed()
{
    static FolderHistory *history = nullptr;
    return history;
}

} // namespace

FolderHistory *FolderHistory::shared()
{
    static NoFolderHistory none;
    return installed() ? installed() : &none;
}

void FolderHistory::setShared(FolderHistory *history)
{
    installed() = history;
}
