// The pane's answers to its path bar: going to a crumb, typed paths and their completion, copying
// the shown path and closing the pane.

#include "FileBrowserViewController.h"

#include "FileOutlineView.h"
#include "model/PathCompletion.h"
#include "model/PathCopier.h"
#include "platform/FileSystem.h"
#include "platform/KeyboardFocus.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>

// Each closure holds the pane through a QPointer, so a path bar that calls after the pane is
// destroyed gets a harmless answer: nothing happens, false comes back, or the typed text is
// returned as it was.
PathBarActions FileBrowserViewController::pathBarActions()
{
    QPointer<FileBrowserViewController> self(this);
    PathBarActions actions;
    actions.navigate = [self](const QUrl &url) {
        if (!self)
            return;
        // The pane is made active before it navigates, as it is when path editing begins.
        if (self->onActivate)
            self->onActivate();
        self->navigate(url, std::nullopt, true);
    };
    actions.commitPath = [self](const QString &text) { return self && self->commitPath(text); };
    actions.complete = [self](const QString &text) {
        if (!self)
            return text;
        return PathCompletion::complete(text, self->folderForRelativePaths(), QDir::homePath());
    };
    actions.endEditing = [self] {
        if (self)
            KeyboardFocus::give(self->m_outlineView);
    };
    actions.beginEditing = [self] {
        if (self)
            self->beginEditingPath();
    };
    actions.copyCurrentPath = [self] {
        if (!self)
            return false;
        const QUrl current = self->m_state->history().current;
        // A location that is not a local file has no path to copy: the clipboard keeps its
        // contents and the caller gets false.
        if (!current.isLocalFile())
            return false;
        const auto text = PathCopier::text({current}, PathCopier::Style::absolute);
        if (!text)
            return false;
        QGuiApplication::clipboard()->setText(*text);
        return true;
    };
    actions.closePane = [self] {
        if (self && self->onClosePane)
            self->onClosePane();
    };
    return actions;
}

// Completion and commit both take their base from here, so a relative path is resolved against the
// same folder it was completed in. Home stands in when the pane shows something other than a local
// folder.
QUrl FileBrowserViewController::folderForRelativePaths() const
{
    const QUrl current = m_state->history().current;
    return current.isLocalFile() ? current : QUrl::fromLocalFile(QDir::homePath());
}

void FileBrowserViewController::beginEditingPath()
{
    if (onActivate)
        onActivate();
    m_state->setIsEditingPath(true);
}

// False means nothing was navigated, for blank or unresolvable text; true says only that a
// navigation was requested, not how it ended.
bool FileBrowserViewController::commitPath(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const auto target = PathCompletion::resolve(trimmed, folderForRelativePaths(), QDir::homePath());
    if (!target)
        return false;
    if (target->isDirectory) {
        navigate(target->url, std::nullopt, true);
    } else {
        // A file is not opened: the pane goes to its folder and passes the file along as the item.
        // If the parent comes back with an empty path, the root replaces it.
        QUrl folder = FileSystem::parentUrl(target->url);
        if (folder.path().isEmpty())
            folder.setPath(QStringLiteral("/"));
        navigate(folder, target->url, true);
    }
    return true;
}
