#pragma once

// The preview beside a pane's list. The preview subsystem is built separately; until it is, this
// shows nothing and knows no previewable kind, so the pane never pins a file for preview.

#include <QUrl>

#include <optional>

class PaneBackgroundView;
class QWidget;

class FilePreviewController
{
public:
    enum class Kind
    {
        markdown,
        html,
        csv,
        visual,
    };

    explicit FilePreviewController(QWidget *parent);

    static std::optional<Kind> kind(const QUrl &file);

    QWidget *view() const;
    void show(const QUrl &file);
    void stop();
    std::optional<QUrl> shownURL() const { return m_shown; }

private:
    PaneBackgroundView *m_view; // owned by its parent widget
    std::optional<QUrl> m_shown;
};
