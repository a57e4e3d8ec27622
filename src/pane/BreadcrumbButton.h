#pragma once

// One crumb of the path bar: a folder's icon and name. Clicking the last crumb begins path entry;
// clicking another shows its folder.

#include <QAbstractButton>
#include <QUrl>

#include <functional>

class BreadcrumbButton : public QAbstractButton
{
    Q_OBJECT

public:
    BreadcrumbButton(const QUrl &url, bool isCurrent, std::function<void(const QUrl &)> navigate,
                     std::function<void()> beginEditing, QWidget *parent = nullptr);

    // The crumb's title: the root volume's name for "/", else the folder's own name.
    static QString name(const QUrl &url);

    QUrl url() const { return m_url; }
    bool isCurrent() const { return m_isCurrent; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QUrl m_url;
    bool m_isCurrent;
    bool m_isHovering = false;
    QIcon m_icon;
};
