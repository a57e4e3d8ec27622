/*
 * Holds a background view that starts hidden and remembers the URL last passed in until stopped;
 * every URL is reported as having no preview kind.
 */
#include "FilePreviewController.h"

#include "PaneBackgroundView.h"

FilePreviewController::FilePreviewController(QWidget *parent)
    : m_view(new PaneBackgroundView(parent))
{
    m_view->hide();
}

std::optional<FilePreviewController::Kind> FilePreviewController::kind(const QUrl &)
{
    return std::nullopt;
}

QWidget *FilePreviewController::view() const
{
    return m_view;
}

void FilePreviewController::show(const QUrl &file)
{
    m_shown = file;
}

void FilePreviewController::stop()
{
    m_shown.reset();
}
