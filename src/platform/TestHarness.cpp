/*
 * Reads the harness switch from the environment on each call.
 */
#include "TestHarness.h"

#include "Environment.h"

namespace TestHarness
{

bool isActive()
{
    return Environment::isSet(Environment::Variable::testing);
}

} // namespace TestHarness
