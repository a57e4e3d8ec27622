#include "HistorySettingsView.h"

#include "palette/CommandUsage.h"
#include "palette/FolderHistory.h"
#include "platform/ButtonRole.h"
#include "platform/DefaultsStore.h"

#include <QCoroTask>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

HistorySettingsView::HistorySettingsView(FolderHistory *history, DefaultsStore *defaults,
                                         QWidget *parent)
    : QWidget(parent)
    , m_history(history)
    , m_defaults(defaults)
{
    auto *layout = new QVBoxLayout(this);

    auto *folders = new QGroupBox(
        QStringLiteral("フォルダの履歴（コマンドパレットのフォルダジャンプに使います）"));
    auto *folderLayout = new QVBoxLayout(folders);
    m_countLabel = new QLabel;
    folderLayout->addWidget(m_countLabel);
    auto *folderButtons = new QHBoxLayout;
    m_removeMissing = new QPushButton(QStringLiteral("消えたフォルダを履歴から外す"));
    connect(m_removeMissing, &QAbstractButton::clicked, this, &HistorySettingsView::removeMissing);
    folderButtons->addWidget(m_removeMissing);
    m_clear = new QPushButton(QStringLiteral("履歴をすべて消す"));
    ButtonRole::makeDestructive(m_clear);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_history)
            m_history->clear();
        ++m_countGeneration;
        setFolderCount(0);
    });
    folderButtons->addWidget(m_clear);
    folderButtons->addStretch();
    folderLayout->addLayout(folderButtons);
    layout->addWidget(folders);

    auto *usage = new QGroupBox(QStringLiteral("コマンドの使用履歴"));
    auto *usageLayout = new QHBoxLayout(usage);
    m_clearUsage = new QPushButton(QStringLiteral("使用履歴を消す"));
    ButtonRole::makeDestructive(m_clearUsage);
    connect(m_clearUsage, &QAbstractButton::clicked, this, [this] {
        m_defaults->remove(CommandUsage::settingsKey);
        m_cleared = true;
        m_clearedLabel->show();
    });
    usageLayout->addWidget(m_clearUsage);
    m_clearedLabel = new QLabel(QStringLiteral("消しました。"));
    m_clearedLabel->setForegroundRole(QPalette::PlaceholderText);
    m_clearedLabel->hide();
    usageLayout->addWidget(m_clearedLabel);
    usageLayout->addStretch();
    layout->addWidget(usage);
    layout->addStretch();

    setFolderCount(0);
    countFolders();
}

void HistorySettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again (the tab chosen, the window opened again): the visits made since count now.
    countFolders();
}

bool HistorySettingsView::event(QEvent *event)
{
    // The window brought back while the tab is shown (chosen again from the menu, or clicked
    // after the user was in a browser window): no show event comes, yet the user has come back.
    // The window passes its activation on to its shown widgets only.
    if (event->type() == QEvent::WindowActivate)
        countFolders();
    return QWidget::event(event);
}

void HistorySettingsView::countFolders()
{
    // The history is read in the background; the count follows when it is.
    [](QPointer<HistorySettingsView> view, QPointer<FolderHistory> history,
       quint64 generation) -> QCoro::Task<> {
        if (!history) {
            if (view)
                view->setFolderCount(0);
            co_return;
        }
        auto reading = history->entries();
        const QList<FolderHistory::Entry> entries = co_await reading;
        if (view && view->m_countGeneration == generation)
            view->setFolderCount(int(entries.size()));
    }(this, m_history, ++m_countGeneration);
}

void HistorySettingsView::setFolderCount(int count)
{
    m_folderCount = count;
    m_countLabel->setText(QString::number(count) + QStringLiteral(" 件のフォルダを覚えています。"));
    Q_EMIT folderCountChanged(count);
}

void HistorySettingsView::removeMissing()
{
    // The existence checks run in the background; the count follows when they are done.
    [](QPointer<HistorySettingsView> view, QPointer<FolderHistory> history) -> QCoro::Task<> {
        if (history) {
            QCoro::Task<> removing = history->removeMissing();
            co_await removing;
        }
        if (view)
            view->countFolders();
    }(this, m_history);
}
