/*
 * Resolves the settings store, falling back to the standard one when suite() returns null.
 */
#include "AppDefaults.h"

#include "platform/DefaultsStore.h"
#include "platform/Environment.h"

namespace AppDefaults
{

DefaultsStore *chooseStore(const std::optional<QString> &suite)
{
    if (suite) {
        if (DefaultsStore *chosen = DefaultsStore::suite(*suite))
            return chosen;
    }
    return DefaultsStore::standard();
}

DefaultsStore *store()
{
    // Initialised once, even with concurrent first calls; later changes to the variable have no
    // effect.
    static DefaultsStore *const chosen =
        chooseStore(Environment::valueIfSet(Environment::Variable::defaultsSuite));
    return chosen;
}

} // namespace AppDefaults
