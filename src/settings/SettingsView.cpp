/*
 * Builds one page per entry of allSettingsTabs() and keeps the tab bar and the shared
 * SettingsNavigation in step. A tab's position in that list is its index in the widget, so both
 * directions convert through the list. A click goes from currentChanged to setSelectedTab, and a
 * tab set elsewhere comes back through selectedTabChanged to setCurrentIndex.
 */
#include "SettingsView.h"

#include "model/AppDefaults.h"
#include "palette/FolderHistory.h"
#include "platform/SystemSymbol.h"
#include "settings/GeneralSettingsView.h"
#include "settings/HistorySettingsView.h"
#include "settings/IntegrationSettingsView.h"
#include "settings/SettingsNavigation.h"
#include "settings/ShortcutSettingsView.h"
#include "settings/SidebarSettingsView.h"
#include "sidebar/SidebarStore.h"
#include "tags/TagManagerView.h"
#include "tags/TagStore.h"

namespace
{
// The page is made without a parent; addTab() gives it to the tab widget, which then owns it.
QWidget *makePage(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSettingsView;
    case SettingsTab::tags:
        return new TagManagerView(TagStore::shared());
    case SettingsTab::shortcuts:
        return new ShortcutSettingsView;
    case SettingsTab::integration:
        return new IntegrationSettingsView;
    case SettingsTab::sidebar:
        return new SidebarSettingsView(SidebarStore::shared(), TagStore::shared());
    case SettingsTab::history:
        return new HistorySettingsView(FolderHistory::shared(), AppDefaults::store());
    }
    // Reached only by a value outside the enumerators.
    return new QWidget;
}
} // namespace

SettingsView::SettingsView(QWidget *parent)
    : QTabWidget(parent)
{
    setDocumentMode(true);
    for (const SettingsTab tab : allSettingsTabs())
        addTab(makePage(tab), SystemSymbol(symbolName(tab), title(tab)).icon(), title(tab));
    SettingsNavigation *navigation = SettingsNavigation::shared();
    // The shared selection is read before currentChanged is connected below: adding the first tab
    // already makes index 0 current, and a connection made earlier would overwrite a selection of,
    // say, shortcuts (index 4) with general.
    setCurrentIndex(int(allSettingsTabs().indexOf(navigation->selectedTab())));
    connect(navigation, &SettingsNavigation::selectedTabChanged, this, [this](SettingsTab tab) {
        setCurrentIndex(int(allSettingsTabs().indexOf(tab)));
    });
    // The echo ends by itself: setCurrentIndex() with the current index emits nothing, and
    // setSelectedTab() ignores the tab it already holds.
    connect(this, &QTabWidget::currentChanged, this, [](int index) {
        // QTabWidget reports -1 when no tab is left.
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

QString SettingsView::symbolName(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::integration:
        return QStringLiteral("terminal");
    case SettingsTab::sidebar:
        return QStringLiteral("sidebar.left");
    case SettingsTab::tags:
        return QStringLiteral("tag");
    case SettingsTab::shortcuts:
        return QStringLiteral("keyboard");
    case SettingsTab::history:
        return QStringLiteral("clock.arrow.circlepath");
    }
    return QString();
}
