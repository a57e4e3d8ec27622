#pragma once

#include <QString>

#include <optional>

class DefaultsStore;

namespace AppDefaults
{

// The settings store of the process, chosen once on first use: the suite named by
// TOVREL_DEFAULTS_SUITE when that variable is set and names a usable suite, else the standard suite.
DefaultsStore *store();

// The choice store() makes, for the suite the variable names (nothing when it is unset).
DefaultsStore *chooseStore(const std::optional<QString> &suite);

} // namespace AppDefaults
