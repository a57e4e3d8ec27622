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
    const std::optional<QVariantMap> stored = AppDefaults::store()->dictionaryValue(settingsKey);
    if (!stored)
        return {};
    Table table;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantList)
            return {};
        QList<double> numbers;
        const QVariantList list = it.value().toList();
        for (const QVariant &element : list) {
            if (element.typeId() != QMetaType::Double && element.typeId() != QMetaType::LongLong
                && element.typeId() != QMetaType::Int)
                return {};
            numbers.append(element.toDouble());
        }
        table.insert(it.key(), numbers);
    }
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
    const Table table = all();
    QVariantMap stored;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        QVariantList list;
        for (const double number : it.value())
            list.append(number);
        stored.insert(it.key(), list);
    }
    const double now = double(Clock::now().toMSecsSinceEpoch()) / 1000.0;
    stored.insert(key(command), QVariantList{count(table, command) + 1, now});
    AppDefaults::store()->setValue(settingsKey, stored);
}
