#include "SettingsView.h"

#include "settings/SettingsNavigation.h"
#include "tags/TagManagerView.h"
#include "tags/TagStore.h"

SettingsView::SettingsView(QWidget *parent)
    : QTabWidget(parent)
{
    setDocumentMode(true);
    for (const SettingsTab tab : allSettingsTabs()) {
        QWidget *page = tab == SettingsTab::tags ? new TagManagerView(TagStore::shared())
                                                 : new QWidget;
        addTab(page, title(tab));
    }
    SettingsNavigation *navigation = SettingsNavigation::shared();
    setCurrentIndex(int(allSettingsTabs().indexOf(navigation->selectedTab())));
    connect(navigation, &SettingsNavigation::selectedTabChanged, this, [this](SettingsTab tab) {
        setCurrentIndex(int(allSettingsTabs().indexOf(tab)));
    });
    connect(this, &QTabWidget::currentChanged, this, [](int index) {
        if (index >= 0 && index < allSettingsTabs().size())
            SettingsNavigation::shared()->setSelectedTab(allSettingsTabs().at(index));
    });
}

QWidget *SettingsView::page(SettingsTab tab) const
{
    return widget(int(allSettingsTabs().indexOf(tab)));
}

QString SettingsView::title(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("一般");
    case SettingsTab::integration:
        return QStringLiteral("連携");
    case SettingsTab::sidebar:
        return QStringLiteral("サイドバー");
    case SettingsTab::tags:
        return QStringLiteral("タグ");
    case SettingsTab::shortcuts:
        return QStringLiteral("ショートカット");
    case SettingsTab::history:
        return QStringLiteral("履歴");
    }
    return QString();
}
