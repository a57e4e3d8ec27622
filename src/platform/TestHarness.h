#pragma once

namespace TestHarness
{

// Whether the process runs under the test harness: XCTestConfigurationFilePath or TOVREL_TESTING is
// set in the environment (CTest sets TOVREL_TESTING for every test).
bool isActive();

} // namespace TestHarness
