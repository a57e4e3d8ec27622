/*
 * Keeps the usage counts as one dictionary in AppDefaults::store(), with all() as its single
 * reader. A caller takes a table from all() and passes it to count() and lastUse(), so one reading
 * can serve many commands. record() reads afresh, adds one run and writes the whole dictionary
 * back.
 */
#include "CommandUsage.h"

#include "PaletteCommand.h"

#include "model/AppDefaults.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"

QString CommandUsage::key(const PaletteCommand &command)
{
    return command.action + u'|' + command.itemTitle;
}

CommandUsage::Table CommandUsage::all()
{
    DefaultsStore *store = AppDefaults::store();
    const std::optional<QVariantMap> stored = store->dictionaryValue(settingsKey);
    if (!stored) {
        // Another kind of value there is kept aside before the next use writes over it.
        if (store->contains(settingsKey))
            store->setAside(settingsKey);
        return {};
    }
    Table table;
    bool unreadable = false;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        // An entry of another shape costs that entry only.
        bool numeric = it.value().typeId() == QMetaType::QVariantList;
        // For a value that is not a list, the flag is already false, so whatever toList() makes of
        // it is discarded.
        QList<double> numbers;
        const QVariantList list = it.value().toList();
        for (const QVariant &element : list) {
            numeric = numeric
                && (element.typeId() == QMetaType::Double
                    || element.typeId() == QMetaType::LongLong
                    || element.typeId() == QMetaType::Int);
            numbers.append(element.toDouble());
        }
        // An empty list passes as numeric, which is why count() and lastUse() test isEmpty()
        // before taking an element.
        if (numeric)
            table.insert(it.key(), numbers);
        else
            unreadable = true;
    }
    if (unreadable)
        store->setAside(settingsKey);
    return table;
}

double CommandUsage::count(const Table &table, const PaletteCommand &command)
{
    const auto found = table.constFind(key(command));
    return found == table.cend() || found->isEmpty() ? 0.0 : found->first();
}

double CommandUsage::lastUse(const Table &table, const PaletteCommand &command)
{
    const auto found = table.constFind(key(command));
    return found == table.cend() || found->isEmpty() ? 0.0 : found->last();
}

void CommandUsage::record(const PaletteCommand &command)
{
    // Entries that all() could not read are missing from this table, so the write below drops them
    // from the live setting.
    const Table table = all();
    QVariantMap stored;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        QVariantList list;
        for (const double number : it.value())
            list.append(number);
        stored.insert(it.key(), list);
    }
    const double now = double(Clock::now().toMSecsSinceEpoch()) / 1000.0;
    // Replaces the old entry copied above: [3, earlier] becomes [4, now], and a first run gives
    // [1, now].
    stored.insert(key(command), QVariantList{count(table, command) + 1, now});
    AppDefaults::store()->setValue(settingsKey, stored);
}
