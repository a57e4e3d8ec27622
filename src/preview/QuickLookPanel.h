#pragma once

// The one floating Quick Look panel of the process. It shows the items of its data source (a
// pane) through a preview controller of its own, so every kind the preview split knows looks the
// same here, and anything else shows its icon, name, kind and size. At most one data source holds
// the panel; its key presses go to that source (the pane's list moves its selection, Space closes
// the panel). Main thread only.

#include <QList>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>

#include <functional>

class FilePreviewController;
class QLabel;
class QVariantAnimation;

class QuickLookPanel : public QWidget
{
    Q_OBJECT

public:
    // What the panel asks of its data source: the items to show, what to do with a key press
    // (true when handled) and where an item's icon is on screen (empty when it is not in view).
    struct DataSource
    {
        QPointer<QObject> owner;
        std::function<QList<QUrl>()> items;
        std::function<bool(QKeyEvent *event)> handleKey;
        std::function<QRect(const QUrl &item)> sourceFrame;
    };

    // Made on first use; the panel lives as long as the application.
    static QuickLookPanel *shared();
    static bool sharedExists();

    ~QuickLookPanel() override;

    // The object that serves the panel now, or null.
    QObject *dataSource() const { return m_source.owner; }
    void setDataSource(DataSource source);
    void clearDataSource();
    // Asks the data source for its items again and shows the first (nothing when there is none).
    void reloadData();
    // Brings the panel up and gives it the keyboard. A closed panel opens zooming out of the icon
    // of the first item it is then loaded with, when the data source knows where that icon is.
    void makeKeyAndOrderFront();
    void orderOut();

    QList<QUrl> items() const { return m_items; }
    // Where the last opening zoomed from, in screen coordinates (empty: it opened without a zoom).
    QRect zoomedFrom() const { return m_zoomedFrom; }
    FilePreviewController *preview() const { return m_preview.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    explicit QuickLookPanel(QWidget *parent = nullptr);
    bool forwardKey(QKeyEvent *event);
    void zoomFrom(const QRect &frame);
    void finishZoom();

    DataSource m_source;
    QList<QUrl> m_items;
    std::unique_ptr<FilePreviewController> m_preview;
    QLabel *m_count;
    bool m_zoomOnLoad = false;
    QRect m_zoomedFrom;
    QPointer<QVariantAnimation> m_zoom;
    QRect m_zoomTarget;
};
