/*
 * Settings are looked up by string key in the shared store, and a fallback stands in where the
 * store gives no value. Nothing is cached between calls, so a getter reflects the store as it is
 * at that moment. The setters write first and then announce the change through the notification
 * hub.
 */
#include "Preferences.h"

#include "model/AppDefaults.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationHub.h"

namespace
{

// The fallback applies only when the store returns no value, so a stored false still wins over a
// fallback of true.
bool typedBool(const char *key, bool fallback)
{
    return AppDefaults::store()->boolValue(QLatin1String(key)).value_or(fallback);
}

double typedDouble(const char *key, double fallback)
{
    return AppDefaults::store()->doubleValue(QLatin1String(key)).value_or(fallback);
}

// Called after the writes, so a listener that reads the settings again in response finds the new
// values.
void post()
{
    Q_EMIT NotificationHub::shared()->tovrelDisplayPreferencesChanged();
}

} // namespace

namespace Preferences
{

FileSort sort()
{
    FileSort result;
    DefaultsStore *store = AppDefaults::store();
    if (const auto text = store->stringValue(QStringLiteral("sortKey"))) {
        // Text that names no sort key leaves the key FileSort starts with; the direction is still
        // read on its own.
        if (const auto key = fileSortKeyFromString(*text))
            result.key = *key;
    }
    result.ascending = store->boolValue(QStringLiteral("sortAscending")).value_or(true);
    return result;
}

void setSort(const FileSort &value)
{
    // The comparison uses the resolved value: with nothing stored, setting the same sort that
    // sort() falls back to writes nothing and posts nothing.
    if (sort() == value)
        return;
    DefaultsStore *store = AppDefaults::store();
    store->setValue(QStringLiteral("sortKey"), toString(value.key));
    store->setBool(QStringLiteral("sortAscending"), value.ascending);
    post();
}

bool showHiddenFiles()
{
    return AppDefaults::store()->boolForKey(QStringLiteral("showHiddenFiles"));
}

void setShowHiddenFiles(bool show)
{
    AppDefaults::store()->setBool(QStringLiteral("showHiddenFiles"), show);
    post();
}

bool calculateFolderSizes()
{
    return typedBool("calculateFolderSizes", true);
}

bool checkForUpdates()
{
    return typedBool("checkForUpdates", true);
}

bool filePreview()
{
    return typedBool("markdownPreview", true);
}

void setFilePreview(bool show)
{
    AppDefaults::store()->setBool(QStringLiteral("markdownPreview"), show);
    post();
}

double previewZoom()
{
    return typedDouble("previewZoom", 1.0);
}

double filePreviewFraction()
{
    return typedDouble("markdownPreviewFraction", 0.5);
}

bool colorFoldersByTag()
{
    return typedBool("colorFoldersByTag", true);
}

QMap<QString, QString> previousFileHandlers()
{
    const auto dictionary = AppDefaults::store()->dictionaryValue(QStringLiteral("previousFileHandlers"));
    if (!dictionary)
        return {};
    QMap<QString, QString> result;
    for (auto it = dictionary->begin(); it != dictionary->end(); ++it) {
        // Checked before any conversion, since toString() would turn a number such as 5 into "5"
        // and let it pass as text.
        if (it.value().typeId() != QMetaType::QString)
            return {}; // one entry that is not text drops the whole dictionary
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

bool confirmPaneTransfer()
{
    return typedBool("confirmPaneTransfer", true);
}

} // namespace Preferences
