#include "TestHarness.h"

#include <QtGlobal>

namespace TestHarness
{

bool isActive()
{
    return qEnvironmentVariableIsSet("XCTestConfigurationFilePath")
        || qEnvironmentVariableIsSet("TOVREL_TESTING");
}

} // namespace TestHarness
