#include "AppDefaults.h"

#include "platform/DefaultsStore.h"

namespace AppDefaults
{

DefaultsStore *chooseStore(const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("TOVREL_DEFAULTS_SUITE"))) {
        if (DefaultsStore *suite = DefaultsStore::suite(environment.value(QStringLiteral("TOVREL_DEFAULTS_SUITE"))))
            return suite;
    }
    return DefaultsStore::standard();
}

DefaultsStore *store()
{
    static DefaultsStore *const chosen = chooseStore(QProcessEnvironment::systemEnvironment());
    return chosen;
}

} // namespace AppDefaults
