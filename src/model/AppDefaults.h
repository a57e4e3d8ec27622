#pragma once

#include <QProcessEnvironment>

class DefaultsStore;

namespace AppDefaults
{

// The settings store of the process, chosen once on first use: the suite named by
// TOVREL_DEFAULTS_SUITE when that variable is set and names a usable suite, else the standard suite.
DefaultsStore *store();

// The choice store() makes, for a given environment.
DefaultsStore *chooseStore(const QProcessEnvironment &environment);

} // namespace AppDefaults
